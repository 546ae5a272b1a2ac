// The package container: compressed bytes, from the executable's "BIN"
// resource or a file, inflated into the package text.
//
//   offset  size    content
//   0       2       "qb" in the place of the zlib header (not tested)
//   2       n - 6   raw deflate data
//   n - 4   4       Adler-32 of the text, big-endian
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loader/package_reader.h"

namespace qob {

// Largest package text the loader accepts.
constexpr size_t kMaxPackageText = 256u << 20;

enum class InflateResult { ok, damaged, too_large };

// Inflates a compressed package (any first two bytes) into `text`.
InflateResult inflate_package(std::vector<uint8_t>& compressed, std::vector<char>& text);

// Obtains the compressed package named by `path` (empty: the embedded
// resource); `shown` is the name for reports. Reports failures; false then.
bool obtain_package_bytes(const std::u16string& path, std::vector<uint8_t>& bytes, std::u16string& shown);
void report_inflate_failure(InflateResult r, const std::u16string& shown);

// Inflates on a thread of its own into a buffer that never moves, so that the
// loader can parse the beginning of the text while the rest is inflated.
class InflateStream : public TextSource {
  public:
    explicit InflateStream(std::vector<uint8_t>&& compressed);
    ~InflateStream() override;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool started() const { return buffer_ != nullptr; }   // false: not enough address space
    char* text() { return buffer_; }
    size_t wait_beyond(size_t n) override;
    bool complete() const override;
    // Waits for the end of inflation without joining; its result.
    InflateResult wait_until_done();
    // Waits for the end of inflation; the result and the text's size.
    InflateResult finish(size_t& size);
    // After finish: whether the text ended with CR LF NUL as inflated.
    bool ends_well() const { return ends_well_; }

  private:
    bool begin();   // false: the stream cannot be inflated (ended as damaged)
    bool step();    // inflates and publishes one chunk; false once the stream has ended
    void end(InflateResult result, bool opened);
    void run();     // the worker: takes the stream over and inflates the rest
    std::vector<uint8_t> compressed_;
    char* buffer_ = nullptr;
    size_t reserved_ = 0;
    bool ends_well_ = false;
    struct Shared;
    Shared* shared_;
};

}  // namespace qob
