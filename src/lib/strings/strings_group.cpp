// The strings group: strings, numbers, conversions, sets, paths and digests.
// The functions known only by a hash in the package carry names whose
// NameHash is that hash (lib/std_catalogue.def), so callstd reaches them by
// name as well. Functions whose arguments are all strings may have a form
// that reads the first one where it lies, with their number of arguments
// (StdSourceHandler, lib/std_registry.h).
#include "lib/std_group.h"
#include "lib/strings/functions.h"

namespace qob {

const StdBinding kStringFunctions[] = {
    // strings
    {"Length", std_length, std_length_source, 1},
    {"MidStr", std_mid_str},
    {"LeftStr", std_left_str},
    {"RightStr", std_right_str},
    {"PosStr", std_pos_str, std_pos_str_source, 2},
    {"DeleteStr", std_delete_str},
    {"InsertStr", std_insert_str},
    {"Trim", std_trim, std_trim_source, 1},
    {"Chr", std_chr},
    {"Asc", std_asc},
    {"LowerCase", std_lower_case},
    {"UpperCase", std_upper_case},
    {"ReplaceStr", std_replace_str, std_replace_str_source, 3},
    {"ReplaceText", std_replace_text, std_replace_text_source, 3},
    {"QuotedStr", std_quoted_str},
    {"Compare", std_compare, std_compare_source, 2},
    {"GetChar", std_get_char},
    {"Format", std_format},
    {"FormatFloat", std_format_float},
    {"FormatCurr", std_format_float},
    // conversions
    {"Int", std_int},
    {"Long", std_long},
    {"Float", std_float},
    {"String", std_string},
    {"StrToBool", std_str_to_bool},
    {"BoolToStr", std_bool_to_str},
    {"StrToInt", std_str_to_int, std_str_to_int_source, 1},
    {"StrToLong", std_str_to_long, std_str_to_long_source, 1},
    {"StrToFloat", std_str_to_float, std_str_to_float_source, 1},
    {"IntToHex", std_int_to_hex},
    {"UnsignedShort", std_unsigned_short},
    {"UnsignedByte", std_unsigned_byte},
    {"UnsignedInt", std_unsigned_int},
    {"Not", std_not},
    {"BNot", std_bnot},
    // numbers
    {"Floor", std_floor},
    {"Ceil", std_ceil},
    {"Abs", std_abs},
    {"fAbs", std_fabs},
    {"Sqrt", std_sqrt},
    {"Pow", std_pow},
    {"Max", std_max},
    {"Min", std_min},
    {"Cos", std_cos},
    {"Sin", std_sin},
    {"Tan", std_tan},
    {"ACos", std_acos},
    {"ASin", std_asin},
    {"ATan", std_atan},
    {"Sinh", std_sinh},
    {"Cosh", std_cosh},
    {"Tanh", std_tanh},
    {"Exp", std_exp},
    {"Log", std_log},
    {"Log10", std_log10},
    {"RoundTo", std_round_to},
    {"Randomize", std_randomize},
    {"Random", std_random},
    // sets
    {"SetAdd", std_set_add},
    {"SetRemove", std_set_remove},
    {"SetContains", std_set_contains},
    // paths and files
    {"ExtractFileExt", std_extract_file_ext},
    {"ExtractFileName", std_extract_file_name},
    {"ExtractFileDir", std_extract_file_dir},
    {"ExtractFileDrive", std_extract_file_drive},
    {"GetCurrentDir", std_get_current_dir},
    {"DirectoryExists", std_directory_exists, std_directory_exists_source, 1},
    {"FileExists", std_file_exists, std_file_exists_source, 1},
    // hashing and encoding
    {"Hash", std_hash, std_hash_source, 1},
    {"UrlEncode", std_url_encode},
    {"Md5", std_md5, std_md5_source, 1},
    {"Sha1", std_sha1, std_sha1_source, 1},
};
QOB_STD_GROUP(strings, kStringFunctions);

}  // namespace qob
