#include "loader/container.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/adler32.h"
#include "core/rt_string.h"
#include "platform/error_report.h"
#include "platform/platform.h"

namespace qob {

namespace {

// The container's first two bytes are not looked at: the deflate data after
// them is inflated raw, and the text checked against the Adler-32 that
// follows it (big-endian), as a zlib stream under a valid header would be.
int begin_raw_inflate(z_stream& z, std::vector<uint8_t>& compressed) {
    std::memset(&z, 0, sizeof z);
    int rc = inflateInit2(&z, -MAX_WBITS);
    z.next_in = compressed.data() + 2;
    z.avail_in = static_cast<uInt>(compressed.size() - 2);
    return rc;
}

// After the end of the deflate data: whether the four bytes that follow it
// are the text's checksum. Bytes after them are ignored.
bool checksum_matches(const z_stream& z, uint32_t adler) {
    if (z.avail_in < 4) return false;
    const Bytef* t = z.next_in;
    uint32_t stored = (static_cast<uint32_t>(t[0]) << 24) | (static_cast<uint32_t>(t[1]) << 16) |
                      (static_cast<uint32_t>(t[2]) << 8) | t[3];
    return stored == adler;
}

}  // namespace

InflateResult inflate_package(std::vector<uint8_t>& compressed, std::vector<char>& text) {
    text.clear();
    if (compressed.size() < 6) return InflateResult::damaged;
    z_stream z;
    if (begin_raw_inflate(z, compressed) != Z_OK) return InflateResult::damaged;
    // Inflated a chunk at a time and appended: the text's storage is reserved
    // for a generous ratio (address space only) and written once, never
    // zero-filled first nor copied as it grows, which on some systems costs
    // as much as the inflating itself for a small package.
    size_t guess = compressed.size() * 6 < 16384 ? 16384 : compressed.size() * 6;
    text.reserve(guess > kMaxPackageText ? kMaxPackageText : guess);
    constexpr size_t kChunk = 16384;
    char chunk[kChunk];
    uint32_t adler = 1;
    int rc = Z_OK;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = static_cast<uInt>(kChunk);
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = kChunk - z.avail_out;
        if (got > kMaxPackageText - text.size()) {
            inflateEnd(&z);
            text.clear();
            return InflateResult::too_large;
        }
        adler = adler32_update(adler, chunk, got);
        text.insert(text.end(), chunk, chunk + got);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;   // input exhausted before the end of the stream
    }
    bool sound = rc == Z_STREAM_END && checksum_matches(z, adler);
    inflateEnd(&z);
    if (!sound) {
        text.clear();
        return InflateResult::damaged;
    }
    return InflateResult::ok;
}

bool obtain_package_bytes(const std::u16string& path, std::vector<uint8_t>& bytes, std::u16string& shown) {
    if (path.empty()) {
        shown = u"BIN";
        switch (platform::embedded_package(bytes)) {
            case platform::ResourceStatus::missing:
                report_loading_error(kLoadingError, "Resource not found!'%s'", "BIN");
                return false;
            case platform::ResourceStatus::unloadable:
                report_loading_error(kLoadingError, "Resource loading error found!'%s'", "BIN");
                return false;
            case platform::ResourceStatus::ok: return true;
        }
        return false;
    }
    shown = path;
    // A path enclosed in double quotes (as Windows passes a file it opens
    // with the program) names the file between them.
    std::u16string open_path = path;
    if (open_path.size() >= 2 && open_path.front() == u'"' && open_path.back() == u'"')
        open_path = open_path.substr(1, open_path.size() - 2);
    if (!platform::read_file(open_path, bytes)) {
        report_loading_error_text(kLoadingError, u"Package file not readable!'" + shown + u"'");
        return false;
    }
    return true;
}

// The file's name goes into the text as UTF-16, never through the ANSI code
// page (which would garble a name beyond it).
void report_inflate_failure(InflateResult r, const std::u16string& shown) {
    if (r == InflateResult::too_large) report_loading_error_text(kLoadingError, u"Package too large!'" + shown + u"'");
    else report_loading_error_text(kLoadingError, u"Package data damaged!'" + shown + u"'");
}

// --- InflateStream ---------------------------------------------------------

struct InflateStream::Shared {
    std::mutex lock;
    std::condition_variable more;
    std::condition_variable handed;   // the worker waits here until the stream is its own
    size_t produced = 0;              // published to the parser
    bool done = false;
    bool handed_over = false;
    std::atomic<bool> worker_running{false};
    InflateResult result = InflateResult::damaged;
    std::thread worker;
    // The inflation itself, used by one thread at a time: the constructing
    // one until the worker runs, then the worker.
    z_stream z;
    size_t committed = 0;
    size_t inflated = 0;
    uint32_t adler = 1;   // of the text inflated so far
};

namespace {
constexpr size_t kStreamChunk = 64 * 1024;    // published to the parser in steps of this size
constexpr size_t kCommitStep = 1024 * 1024;   // address space committed in steps of this size
}  // namespace

InflateStream::InflateStream(std::vector<uint8_t>&& compressed)
    : compressed_(std::move(compressed)), shared_(new Shared) {
    reserved_ = kMaxPackageText + kCommitStep;
    buffer_ = static_cast<char*>(platform::reserve_address_space(reserved_));
    if (!buffer_) return;
    // The first step is committed (zero-filled) before anything else, so the
    // text the parser sees always has a writable first byte, also when the
    // stream fails before it produced any.
    if (!platform::commit_address_space(buffer_, kCommitStep)) {
        platform::release_address_space(buffer_, reserved_);
        buffer_ = nullptr;
        return;
    }
    shared_->committed = kCommitStep;
    bool going = begin();
    shared_->worker = std::thread([this] { run(); });
    // A new thread takes a while to start on some systems: until it runs,
    // this one inflates, so that the parser finds text as soon as it begins.
    while (going && !shared_->worker_running.load(std::memory_order_acquire)) going = step();
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        shared_->handed_over = true;
    }
    shared_->handed.notify_one();
}

InflateStream::~InflateStream() {
    if (shared_->worker.joinable()) shared_->worker.join();
    platform::release_address_space(buffer_, reserved_);
    delete shared_;
}

bool InflateStream::begin() {
    if (compressed_.size() < 6 || begin_raw_inflate(shared_->z, compressed_) != Z_OK) {
        end(InflateResult::damaged, false);
        return false;
    }
    return true;
}

bool InflateStream::step() {
    Shared& s = *shared_;
    z_stream& z = s.z;
    if (s.inflated + kStreamChunk > s.committed) {
        if (s.committed + kCommitStep > reserved_ || !platform::commit_address_space(buffer_ + s.committed, kCommitStep)) {
            end(InflateResult::too_large, true);
            return false;
        }
        s.committed += kCommitStep;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer_ + s.inflated);
    z.avail_out = static_cast<uInt>(kStreamChunk);
    int rc = inflate(&z, Z_NO_FLUSH);
    size_t got = kStreamChunk - z.avail_out;
    s.adler = adler32_update(s.adler, buffer_ + s.inflated, got);
    s.inflated += got;
    if (s.inflated > kMaxPackageText) {
        end(InflateResult::too_large, true);
        return false;
    }
    if (rc == Z_STREAM_END && !checksum_matches(z, s.adler)) {
        end(InflateResult::damaged, true);
        return false;
    }
    if (rc == Z_STREAM_END) {
        // Checked before the parser can see (and cut tokens in) the last line.
        size_t n = s.inflated;
        ends_well_ = n >= 3 && buffer_[n - 1] == 0 && buffer_[n - 2] == '\n' && buffer_[n - 3] == '\r';
        end(InflateResult::ok, true);
        return false;
    }
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && z.avail_out != 0)) {
        end(InflateResult::damaged, true);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.produced = s.inflated;
    }
    s.more.notify_one();
    return true;
}

void InflateStream::end(InflateResult result, bool opened) {
    if (opened) inflateEnd(&shared_->z);
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        // A damaged stream gives the parser nothing more to read.
        shared_->produced = result == InflateResult::ok ? shared_->inflated : 0;
        shared_->result = result;
        shared_->done = true;
    }
    shared_->more.notify_all();
    std::vector<uint8_t>().swap(compressed_);
}

void InflateStream::run() {
    shared_->worker_running.store(true, std::memory_order_release);
    bool going;
    {
        std::unique_lock<std::mutex> g(shared_->lock);
        shared_->handed.wait(g, [&] { return shared_->handed_over; });
        going = !shared_->done;
    }
    while (going) going = step();
}

size_t InflateStream::wait_beyond(size_t n) {
    std::unique_lock<std::mutex> g(shared_->lock);
    shared_->more.wait(g, [&] { return shared_->produced > n || shared_->done; });
    return shared_->produced;
}

InflateResult InflateStream::wait_until_done() {
    std::unique_lock<std::mutex> g(shared_->lock);
    shared_->more.wait(g, [&] { return shared_->done; });
    return shared_->result;
}

bool InflateStream::complete() const {
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->done;
}

InflateResult InflateStream::finish(size_t& size) {
    if (shared_->worker.joinable()) shared_->worker.join();
    size = shared_->produced;
    return shared_->result;
}

}  // namespace qob
