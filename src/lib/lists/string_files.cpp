// String lists from and to files and memory: strings_load_from_file,
// strings_load_from_stream, strings_save_to_file.
#include <new>
#include <string>

#include "lib/lists/list_functions.h"
#include "lib/lists/string_list.h"
#include "lib/lists/text_file.h"
#include "lib/std_group.h"
#include "lib/string_var.h"
#include "platform/platform.h"

namespace qob {

// strings_load_from_file(list, path var) -> whether the file was read. A file
// that cannot be opened, or that opened but could not be read or held in
// memory, gives false and leaves the list as it was.
void std_strings_load_from_file(CallFrame* f) {
    auto [list, path] = pop_args<NotNull<CPointerList>, StringVar>(f);
    platform::FileBytes bytes;
    bool ok = platform::read_whole_file(path.chars(), path.size(), bytes) == platform::FileStatus::ok;
    if (ok) {
        try {
            string_list_load_bytes(list, bytes.data.get(), bytes.size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    push_bool(f->stack, ok);
}

// strings_load_from_stream(list, data, size): the size bytes at data decoded
// as a file's contents; 0 (or a negative size) empties the list.
void std_strings_load_from_stream(CallFrame* f) {
    auto [list, data, size] = pop_args<NotNull<CPointerList>, const uint8_t*, int32_t>(f);
    if (size > 0) checked_pointer(data);
    string_list_load_bytes(list, data, size > 0 ? static_cast<size_t>(size) : 0);
}

// strings_save_to_file(list, path var, encoding, write-BOM) -> whether the
// file now holds the text. An encoding without bytes (UTF7 and unknown
// values) gives false before the file is touched; a file that cannot be
// created or written gives false.
void std_strings_save_to_file(CallFrame* f) {
    auto [list, path, encoding, mark] = pop_args<NotNull<CPointerList>, StringVar, int32_t, bool>(f);
    std::u16string text = string_list_text(list);
    std::string bytes;
    bool ok = encode_text_file(text.data(), text.size(), encoding, mark, bytes) &&
              platform::write_whole_file(path.chars(), path.size(), bytes.data(), bytes.size()) ==
                  platform::FileStatus::ok;
    push_bool(f->stack, ok);
}

}  // namespace qob
