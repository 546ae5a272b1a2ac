// The strings group: strings, numbers, conversions, sets, paths and digests.
// The functions known only by a hash in the package carry names whose
// NameHash is that hash (lib/std_catalogue.def), so callstd reaches them by
// name as well.
#include "lib/std_group.h"
#include "lib/strings/functions.h"

namespace qob {

const StdBinding kStringFunctions[] = {
    // strings
    {"Length", std_length, std_length_source},
    {"MidStr", std_mid_str},
    {"LeftStr", std_left_str},
    {"RightStr", std_right_str},
    {"PosStr", std_pos_str, std_pos_str_source},
    {"DeleteStr", std_delete_str},
    {"InsertStr", std_insert_str},
    {"Trim", std_trim, std_trim_source},
    {"Chr", std_chr},
    {"Asc", std_asc},
    {"LowerCase", std_lower_case},
    {"UpperCase", std_upper_case},
    {"ReplaceStr", std_replace_str, std_replace_str_source},
    {"ReplaceText", std_replace_text, std_replace_text_source},
    {"QuotedStr", std_quoted_str},
    {"Compare", std_compare, std_compare_source},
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
    {"StrToInt", std_str_to_int, std_str_to_int_source},
    {"StrToLong", std_str_to_long, std_str_to_long_source},
    {"StrToFloat", std_str_to_float, std_str_to_float_source},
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
    {"DirectoryExists", std_directory_exists, std_directory_exists_source},
    {"FileExists", std_file_exists, std_file_exists_source},
    // hashing and encoding
    {"Hash", std_hash, std_hash_source},
    {"UrlEncode", std_url_encode},
    {"Md5", std_md5, std_md5_source},
    {"Sha1", std_sha1, std_sha1_source},
};
QOB_STD_GROUP(strings, kStringFunctions);

}  // namespace qob
