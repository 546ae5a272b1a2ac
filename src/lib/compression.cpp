// Std functions of compression: buffers and files in the runtime's "qb"
// format (lib/compression/qb_stream.h) and the compressed string-list files,
// whose content is the list's text in UTF-8 with one terminating 0 byte.
#include <zlib.h>

#include <cstring>
#include <new>
#include <string>

#include "core/utf8.h"
#include "lib/compression/qb_stream.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"
#include "lib/string_var.h"
#include "platform/platform.h"

namespace qob {

namespace {

// The bytes of a source record; a negative count is refused (-2).
bool source_bytes(ZlibSource* src, uint8_t*& data, size_t& n) {
    checked_pointer(src);
    if (src->size < 0) return false;
    n = static_cast<size_t>(src->size);
    data = n ? checked_pointer(src->data) : src->data;
    return true;
}

// compress(out, source) -> zlib's code; out->nLen = the compressed size.
void std_compress(CallFrame* f) {
    auto [out, src] = pop_args<NotNull<ZlibBuffer>, ZlibSource*>(f);
    uint8_t* data = nullptr;
    size_t n = 0;
    int rc = source_bytes(src, data, n) ? qb_compress(out, data, n) : Z_STREAM_ERROR;
    push_int(f->stack, rc);
}

// uncompress(out, source) -> zlib's code; out->nLen = the uncompressed size.
void std_uncompress(CallFrame* f) {
    auto [out, src] = pop_args<NotNull<ZlibBuffer>, ZlibSource*>(f);
    uint8_t* data = nullptr;
    size_t n = 0;
    int rc = source_bytes(src, data, n) ? qb_uncompress(out, data, n) : Z_STREAM_ERROR;
    push_int(f->stack, rc);
}

// The file's bytes decompressed into out. A file that cannot be opened or
// read is Z_ERRNO (-1), with out as it was.
int uncompress_file(ZlibBuffer* out, const char16_t* path, size_t path_len) {
    platform::FileBytes bytes;
    if (platform::read_whole_file(path, path_len, bytes) != platform::FileStatus::ok) return Z_ERRNO;
    return qb_uncompress(out, bytes.data.get(), bytes.size);
}

// The n bytes compressed into a new file. A file that cannot be created or
// written is Z_ERRNO (-1).
int compress_file(const uint8_t* data, size_t n, const char16_t* path, size_t path_len) {
    ZlibBuffer tmp{};
    int rc = qb_compress(&tmp, data, n);
    if (rc == Z_OK && platform::write_whole_file(path, path_len, tmp.pBuf, static_cast<size_t>(tmp.nLen)) !=
                          platform::FileStatus::ok)
        rc = Z_ERRNO;
    std::free(tmp.pBuf);
    return rc;
}

// uncompress_from_file(out, path) -> zlib's code, Z_ERRNO (-1) for a file
// that cannot be opened or read (out as it was).
void std_uncompress_from_file(CallFrame* f) {
    auto [out, path] = pop_args<NotNull<ZlibBuffer>, TextArg>(f);
    std::u16string p(path.chars, path.size);
    push_int(f->stack, uncompress_file(out, p.data(), p.size()));
}

// compress_to_file(source, path) -> zlib's code, Z_ERRNO (-1) for a file
// that cannot be created or written.
void std_compress_to_file(CallFrame* f) {
    auto [src, path] = pop_args<ZlibSource*, TextArg>(f);
    std::u16string p(path.chars, path.size);
    uint8_t* data = nullptr;
    size_t n = 0;
    int rc = source_bytes(src, data, n) ? compress_file(data, n, p.data(), p.size()) : Z_STREAM_ERROR;
    push_int(f->stack, rc);
}

// strings_save_compressed_to_file(list, path var): the list's text in UTF-8
// and a 0 byte, compressed into the file. Nothing is reported.
void std_strings_save_compressed_to_file(CallFrame* f) {
    auto [list, path] = pop_args<NotNull<CPointerList>, StringVar>(f);
    std::u16string text = string_list_text(list);
    std::string bytes = u16_to_utf8_string(text.data(), text.size());
    bytes.push_back('\0');
    compress_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.chars(), path.size());
}

// strings_load_compressed_from_file(list, path var): the list's items become
// the lines of the file's decompressed UTF-8 text (up to a 0). A file that
// cannot be read or decompressed leaves the list as it was.
void std_strings_load_compressed_from_file(CallFrame* f) {
    auto [list, path] = pop_args<NotNull<CPointerList>, StringVar>(f);
    ZlibBuffer out{};
    int rc = uncompress_file(&out, path.chars(), path.size());
    if (rc == Z_OK) {
        const char* text = reinterpret_cast<const char*>(out.pBuf);
        size_t n = static_cast<size_t>(out.nLen);
        const void* zero = std::memchr(text, 0, n);
        if (zero) n = static_cast<size_t>(static_cast<const char*>(zero) - text);
        try {
            string_list_set_utf8_text(list, text, n);
        } catch (...) {
            std::free(out.pBuf);
            throw;
        }
    }
    std::free(out.pBuf);
}

}  // namespace

const StdBinding kCompressionFunctions[] = {
    {"compress", std_compress},
    {"uncompress", std_uncompress},
    {"uncompress_from_file", std_uncompress_from_file},
    {"compress_to_file", std_compress_to_file},
    {"strings_save_compressed_to_file", std_strings_save_compressed_to_file},
    {"strings_load_compressed_from_file", std_strings_load_compressed_from_file},
};
QOB_STD_GROUP(compression, kCompressionFunctions);

}  // namespace qob
