/*
 * Packs package text into the compressed container and unpacks it again with zlib. Both directions
 * work wholly in memory and report failure by their result: packing returns an empty string,
 * unpacking returns false with a sentence in error and an empty text.
 */
#include "container.h"

#include <zlib.h>

#include <cstring>

namespace qob::tools {

std::string compress_package(std::string_view text, int level) {
    // compressBound is the worst case for this length, so the output cannot run out of room.
    // compress2 then lowers size to the bytes really used.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level);
    if (rc != Z_OK) return {};
    out.resize(size);
    out[0] = 'q';
    out[1] = 'b';
    return out;
}

bool inflate_package(std::string_view bytes, std::string& text, std::string& error, size_t limit) {
    text.clear();
    if (bytes.empty()) {
        error = "the file is empty";
        return false;
    }
    // Two header bytes, at least one byte of deflate data, four trailer bytes.
    if (bytes.size() < 7) {
        error = "the file is too short to be a package (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    std::string in(bytes);
    // zlib checks the header: 0x789C is 30876, a multiple of 31 as required. The input is a
    // read-only view, so a copy is patched.
    in[0] = '\x78';
    in[1] = '\x9C';

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) {
        error = "cannot initialise the inflater";
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    char chunk[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        size_t produced = sizeof chunk - zs.avail_out;
        // Tested before the append, so text never grows past limit, however far a small input
        // expands.
        if (text.size() + produced > limit) {
            inflateEnd(&zs);
            text.clear();
            error = "the inflated text is larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        text.append(chunk, produced);
        // Z_BUF_ERROR with input left means no progress is possible: the
        // stream is cut short.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
            // All input is used and the output chunk is not full, so nothing more can come. A full
            // chunk loops again instead.
            rc = Z_BUF_ERROR;
            break;
        }
    }
    size_t unused = zs.avail_in;
    const char* msg = zs.msg;
    inflateEnd(&zs);
    if (rc == Z_STREAM_END) {
        // The stream itself was complete, but extra bytes after it still reject the container.
        if (unused != 0) {
            text.clear();
            error = std::to_string(unused) + " bytes follow the end of the compressed stream";
            return false;
        }
        return true;
    }
    text.clear();
    if (rc == Z_BUF_ERROR)
        error = "the compressed stream is truncated";
    else if (rc == Z_DATA_ERROR && msg && std::strcmp(msg, "incorrect data check") == 0)
        error = "the Adler-32 checksum does not match the inflated text";
    else
        error = std::string("the compressed stream is damaged") + (msg ? std::string(" (") + msg + ")" : "");
    return false;
}

}  // namespace qob::tools
