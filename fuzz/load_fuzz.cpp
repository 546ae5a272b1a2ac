// Feeds arbitrary bytes to the whole load: inflating them as a container, or
// taking them as package text when they start with "[", then reading, assembling and
// linking into a Runtime, and its teardown. Libraries are not loaded and unit
// initialisers do not run: the target is the loader, not arbitrary code.
//
// Inputs of odd length also take the threaded way that packages of 64 KiB and
// more take (inflation on a second thread while the text is parsed), with the
// threshold lowered to nothing: the container bytes as they are (damage
// included), a text packed into a container first.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/runtime.h"
#include "loader/container.h"
#include "platform/error_report.h"

namespace {

std::vector<uint8_t> packed_text(const uint8_t* data, size_t size) {
    uLongf n = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> packed(n);
    // Level 1 keeps the fuzzer fast; the container's magic replaces zlib's header.
    if (compress2(packed.data(), &n, data, static_cast<uLong>(size), 1) != Z_OK || n < 2) return {};
    packed.resize(n);
    packed[0] = 'q';
    packed[1] = 'b';
    return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    qob::set_quiet_reports(true);
    if (size & 1) {
        std::vector<uint8_t> bytes =
            data[0] != '[' ? std::vector<uint8_t>(data, data + size) : packed_text(data, size);
        qob::Runtime rt;
        rt.load_natives = false;
        rt.run_initializers = false;
        rt.streaming_threshold = 0;
        rt.load_bytes(std::move(bytes), u"fuzz");
    }
    std::vector<char> text;
    if (data[0] != '[') {
        std::vector<uint8_t> packed(data, data + size);
        if (qob::inflate_package(packed, text) != qob::InflateResult::ok) return 0;
    } else {
        text.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    }
    qob::Runtime rt;
    rt.load_natives = false;
    rt.run_initializers = false;
    rt.load_text(std::move(text));
    return 0;
}
