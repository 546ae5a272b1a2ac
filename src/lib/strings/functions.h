// The handlers of the strings group, one declaration per std function, by
// family; registered in lib/strings/strings_group.cpp. A `_source` form reads
// the function's first string argument where the caller keeps it instead of
// from the stack (StdSourceHandler, lib/std_registry.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/rt_string.h"
#include "interp/eval_stack.h"

namespace qob {

// strings (text_functions.cpp, format_functions.cpp)
void std_length(CallFrame* f);
void std_length_source(CallFrame* f, const RtString& s);
void std_mid_str(CallFrame* f);
void std_left_str(CallFrame* f);
void std_right_str(CallFrame* f);
void std_pos_str(CallFrame* f);
void std_pos_str_source(CallFrame* f, const RtString& s);
void std_delete_str(CallFrame* f);
void std_insert_str(CallFrame* f);
void std_trim(CallFrame* f);
void std_trim_source(CallFrame* f, const RtString& s);
void std_chr(CallFrame* f);
void std_asc(CallFrame* f);
void std_lower_case(CallFrame* f);
void std_upper_case(CallFrame* f);
void std_replace_str(CallFrame* f);
void std_replace_str_source(CallFrame* f, const RtString& s);
void std_replace_text(CallFrame* f);
void std_replace_text_source(CallFrame* f, const RtString& s);
void std_quoted_str(CallFrame* f);
void std_compare(CallFrame* f);
void std_compare_source(CallFrame* f, const RtString& a);
void std_get_char(CallFrame* f);
void std_format(CallFrame* f);
void std_format_float(CallFrame* f);

// conversions (conversions.cpp)
void std_int(CallFrame* f);
void std_long(CallFrame* f);
void std_float(CallFrame* f);
void std_string(CallFrame* f);
void std_str_to_bool(CallFrame* f);
void std_bool_to_str(CallFrame* f);
void std_str_to_int(CallFrame* f);
void std_str_to_int_source(CallFrame* f, const RtString& s);
void std_str_to_long(CallFrame* f);
void std_str_to_long_source(CallFrame* f, const RtString& s);
void std_str_to_float(CallFrame* f);
void std_str_to_float_source(CallFrame* f, const RtString& s);
void std_int_to_hex(CallFrame* f);
void std_unsigned_short(CallFrame* f);
void std_unsigned_byte(CallFrame* f);
void std_unsigned_int(CallFrame* f);
void std_not(CallFrame* f);
void std_bnot(CallFrame* f);

// numbers and sets (maths.cpp)
void std_floor(CallFrame* f);
void std_ceil(CallFrame* f);
void std_abs(CallFrame* f);
void std_fabs(CallFrame* f);
void std_sqrt(CallFrame* f);
void std_pow(CallFrame* f);
void std_max(CallFrame* f);
void std_min(CallFrame* f);
void std_cos(CallFrame* f);
void std_sin(CallFrame* f);
void std_tan(CallFrame* f);
void std_acos(CallFrame* f);
void std_asin(CallFrame* f);
void std_atan(CallFrame* f);
void std_sinh(CallFrame* f);
void std_cosh(CallFrame* f);
void std_tanh(CallFrame* f);
void std_exp(CallFrame* f);
void std_log(CallFrame* f);
void std_log10(CallFrame* f);
void std_round_to(CallFrame* f);
void std_randomize(CallFrame* f);
void std_random(CallFrame* f);
void std_set_add(CallFrame* f);
void std_set_remove(CallFrame* f);
void std_set_contains(CallFrame* f);

// paths and files (paths.cpp)
void std_extract_file_ext(CallFrame* f);
void std_extract_file_name(CallFrame* f);
void std_extract_file_dir(CallFrame* f);
void std_extract_file_drive(CallFrame* f);
void std_get_current_dir(CallFrame* f);
void std_directory_exists(CallFrame* f);
void std_directory_exists_source(CallFrame* f, const RtString& path);
void std_file_exists(CallFrame* f);
void std_file_exists_source(CallFrame* f, const RtString& path);

// hashing and encoding (digests.cpp)
void std_hash(CallFrame* f);
void std_hash_source(CallFrame* f, const RtString& s);
void std_url_encode(CallFrame* f);
void std_md5(CallFrame* f);
void std_md5_source(CallFrame* f, const RtString& s);
void std_sha1(CallFrame* f);
void std_sha1_source(CallFrame* f, const RtString& s);

// The platform's digest of n bytes into `out` (room for kMaxDigestBytes):
// its length in bytes, 0 when the provider failed, -1 when the platform has
// no provider (digests_win.cpp, digests_posix.cpp).
enum class DigestKind { md5, sha1 };
constexpr int kMaxDigestBytes = 20;
int system_digest(DigestKind kind, const uint8_t* bytes, size_t n, uint8_t* out);

}  // namespace qob
