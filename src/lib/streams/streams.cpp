// The streams group: memory streams (stream_*), their hexadecimal text and
// whole-file load and save. The record and its storage rule are in
// mem_stream.h; files open as platform.h says.
#include <new>

#include "core/name_hash.h"
#include "lib/std_group.h"
#include "lib/streams/hex_text.h"
#include "lib/streams/mem_stream.h"
#include "lib/string_var.h"
#include "platform/platform.h"

namespace qob {

static_assert(name_hash("stream_set_capacity") == 0xE4B3471Du);
static_assert(name_hash("stream_set_size") == 0x858ECF51u);
static_assert(name_hash("stream_realloc") == 0xAAA95C85u);

namespace {

// stream_clear(stream): the block freed, size and pos 0.
void std_stream_clear(CallFrame* f) {
    auto [s] = pop_args<NotNull<CMemStream>>(f);
    stream_set_capacity(s, 0);
    s->size = 0;
    s->pos = 0;
}

// stream_write(stream, source, count) -> the bytes written.
void std_stream_write(CallFrame* f) {
    auto [s, source, count] = pop_args<NotNull<CMemStream>, const void*, int32_t>(f);
    if (count > 0) checked_pointer(source);
    push_int(f->stack, stream_write(s, source, count));
}

// stream_read(stream, destination, count) -> the bytes read (0 at the end).
void std_stream_read(CallFrame* f) {
    auto [s, destination, count] = pop_args<NotNull<CMemStream>, void*, int32_t>(f);
    if (count > 0 && s->pos >= 0 && s->pos < s->size) checked_pointer(destination);
    push_int(f->stack, stream_read(s, destination, count));
}

// The stream's valid bytes (none for a negative size); a stream that claims
// bytes without a block is a null pointer.
size_t valid_bytes(const CMemStream* s) {
    if (s->size <= 0) return 0;
    checked_pointer(s->memory);
    return static_cast<size_t>(s->size);
}

// stream_to_hex_string(stream, out var): the size bytes from the start as
// upper-case hex; pos is not used.
void std_stream_to_hex_string(CallFrame* f) {
    auto [s, out] = pop_args<NotNull<CMemStream>, StringVar>(f);
    size_t n = valid_bytes(s);
    RtString& dst = out.out();
    char16_t* units = dst.assign_space(2 * n);
    if (!units) return;
    platform::advise_large_write(units, 4 * n);
    bytes_to_hex(s->memory, n, units);
}

// stream_from_hex_string(stream, hex): the decoded bytes written at pos. The
// text may also come as a string variable by reference.
void std_stream_from_hex_string(CallFrame* f) {
    auto [s, hex] = pop_args<NotNull<CMemStream>, TextArg>(f);
    size_t n = hex.size;
    if (n == 0) return;
    // Decoded straight into the place the one write would copy them to.
    uint8_t* at = stream_place(s, static_cast<int32_t>((n + 1) / 2));
    if (at) hex_to_bytes(hex.chars, n, at);
}

// stream_load_from_file(stream, path var) -> whether the file was read: its
// bytes written at pos. A file that cannot be opened, or that opened but
// could not be read or held in memory, gives false and changes nothing.
void std_stream_load_from_file(CallFrame* f) {
    auto [s, path] = pop_args<NotNull<CMemStream>, StringVar>(f);
    platform::FileBytes bytes;
    bool ok = platform::read_whole_file(path.chars(), path.size(), bytes) == platform::FileStatus::ok;
    if (ok && bytes.size > 0) {
        try {
            // A file longer than a stream can say is refused like one too large for memory.
            ok = bytes.size <= INT32_MAX && stream_write(s, bytes.data.get(), static_cast<int32_t>(bytes.size)) ==
                                                 static_cast<int32_t>(bytes.size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    push_bool(f->stack, ok);
}

// stream_save_to_file(stream, path var) -> whether the file now holds the
// size bytes from memory (created or truncated).
void std_stream_save_to_file(CallFrame* f) {
    auto [s, path] = pop_args<NotNull<CMemStream>, StringVar>(f);
    size_t n = valid_bytes(s);
    push_bool(f->stack,
              platform::write_whole_file(path.chars(), path.size(), s->memory, n) == platform::FileStatus::ok);
}

// stream_set_capacity(stream, capacity): the storage rule; size and pos
// stay. A capacity below size is taken as size, so the block never holds
// fewer bytes than size says.
void std_stream_set_capacity(CallFrame* f) {
    auto [s, capacity] = pop_args<NotNull<CMemStream>, int32_t>(f);
    stream_set_capacity(s, capacity < s->size ? s->size : capacity);
}

// stream_set_size(stream, size): the storage rule for it, size := it, pos
// lowered to it when beyond. A negative size is taken as 0.
void std_stream_set_size(CallFrame* f) {
    auto [s, size] = pop_args<NotNull<CMemStream>, int32_t>(f);
    if (size < 0) size = 0;
    stream_set_capacity(s, size);
    s->size = size;
    if (s->pos > size) s->pos = size;
}

// stream_realloc(stream, capacity) -> the block of steps 1 to 5 of the rule,
// not stored: the caller stores it in memory (and capacity) before the
// stream is used again, the old block being invalid once it moved.
void std_stream_realloc(CallFrame* f) {
    auto [s, capacity] = pop_args<NotNull<CMemStream>, int32_t>(f);
    push_pointer(f->stack, stream_block_for(s, capacity));
}

}  // namespace

const StdBinding kStreamFunctions[] = {
    {"stream_clear", std_stream_clear},
    {"stream_write", std_stream_write},
    {"stream_read", std_stream_read},
    {"stream_to_hex_string", std_stream_to_hex_string},
    {"stream_from_hex_string", std_stream_from_hex_string},
    {"stream_load_from_file", std_stream_load_from_file},
    {"stream_save_to_file", std_stream_save_to_file},
    {"stream_set_capacity", std_stream_set_capacity},
    {"stream_set_size", std_stream_set_size},
    {"stream_realloc", std_stream_realloc},
};
QOB_STD_GROUP(streams, kStreamFunctions);

}  // namespace qob
