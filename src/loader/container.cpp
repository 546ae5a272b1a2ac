#include "loader/container.h"

#include <zlib.h>

#include <cstring>

#include "core/rt_string.h"
#include "host/error_report.h"
#include "platform/platform.h"

namespace qob {

InflateResult inflate_package(std::vector<uint8_t>& compressed, std::vector<char>& text) {
    text.clear();
    if (compressed.size() < 6) return InflateResult::damaged;
    compressed[0] = 0x78;
    compressed[1] = 0x9C;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return InflateResult::damaged;
    z.next_in = compressed.data();
    z.avail_in = static_cast<uInt>(compressed.size());
    // One pass into a growing buffer; the first guess is a typical ratio.
    size_t cap = compressed.size() * 5 < 8192 ? 8192 : compressed.size() * 5;
    if (cap > kMaxPackageText) cap = kMaxPackageText;
    text.resize(cap);
    size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(text.data() + produced);
        z.avail_out = static_cast<uInt>(text.size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = text.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (z.avail_out == 0) {
            if (text.size() >= kMaxPackageText) {
                inflateEnd(&z);
                text.clear();
                return InflateResult::too_large;
            }
            size_t grown = text.size() * 2;
            text.resize(grown > kMaxPackageText ? kMaxPackageText : grown);
        } else if (rc == Z_BUF_ERROR) {
            break;   // input exhausted before the end of the stream
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        text.clear();
        return InflateResult::damaged;
    }
    text.resize(produced);   // the spare capacity goes with the text after parsing
    return InflateResult::ok;
}

bool obtain_package_text(const std::u16string& path, std::vector<char>& text) {
    std::vector<uint8_t> bytes;
    std::string shown;
    if (path.empty()) {
        shown = "BIN";
        switch (platform::embedded_package(bytes)) {
            case platform::ResourceStatus::missing:
                report_loading_error(kLoadingError, "Resource not found!'%s'", "BIN");
                return false;
            case platform::ResourceStatus::unloadable:
                report_loading_error(kLoadingError, "Resource loading error found!'%s'", "BIN");
                return false;
            case platform::ResourceStatus::ok: break;
        }
    } else {
        shown.resize(path.size() * 3);
        shown.resize(utf16_to_utf8(path.data(), path.size(), shown.data()));
        // A path enclosed in double quotes (as Windows passes a file it opens
        // with the program) names the file between them.
        std::u16string open_path = path;
        if (open_path.size() >= 2 && open_path.front() == u'"' && open_path.back() == u'"')
            open_path = open_path.substr(1, open_path.size() - 2);
        if (!platform::read_file(open_path, bytes)) {
            report_loading_error(kLoadingError, "Package file not readable!'%s'", shown.c_str());
            return false;
        }
    }
    switch (inflate_package(bytes, text)) {
        case InflateResult::ok: return true;
        case InflateResult::too_large:
            report_loading_error(kLoadingError, "Package too large!'%s'", shown.c_str());
            return false;
        case InflateResult::damaged:
            report_loading_error(kLoadingError, "Package data damaged!'%s'", shown.c_str());
            return false;
    }
    return false;
}

}  // namespace qob
