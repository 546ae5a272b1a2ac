/*
 * Splits the operand of a method header at its first dot into a name and an attribute text, then
 * fills a MethodHeader from fixed columns of that text. The checks build on each other: the shape
 * comes first and proves that the columns exist, then the single values, then the limits on the
 * slots. The first check that fails sets error and returns false.
 */
#include "method_header.h"

#include "type_codes.h"

namespace qob::tools {

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_method_header(std::string_view operand, MethodHeader& h, std::string& error) {
    size_t dot = operand.find('.');
    if (dot == std::string_view::npos) {
        error = "method header: expected '<name>.[a:A][m:M][p:PP][r:R][v:S]'";
        return false;
    }
    std::string_view name = operand.substr(0, dot);
    std::string_view a = operand.substr(dot + 1);
    if (name.empty()) {
        error = "method header: the method name is empty";
        return false;
    }
    // A dot needs no test here, since the name ends before the first one.
    for (char c : name)
        if (c == ',' || c == ' ' || c == '\t' || c == '"') {
            error = "method header: the name '" + std::string(name) + "' contains '" + c + "'";
            return false;
        }
    if (a.find('.') != std::string_view::npos || a.find(',') != std::string_view::npos ||
        a.find(' ') != std::string_view::npos) {
        error = "method header: the attribute text '" + std::string(a) + "' must not contain '.', ',' or spaces";
        return false;
    }
    // An underscore marks a column that is checked further down. The template has 24 characters,
    // with access at 3, modifier at 8, parameter count at 13 and 14, result at 19 and the slots
    // from 24 on.
    const std::string_view fixed = "[a:_][m:_][p:__][r:_][v:";
    // The extra character is the closing bracket, so the shortest accepted text has 25 characters
    // and no slots.
    bool shape = a.size() >= fixed.size() + 1 && a.back() == ']';
    for (size_t i = 0; shape && i < fixed.size(); ++i)
        if (fixed[i] != '_' && a[i] != fixed[i]) shape = false;
    if (!shape) {
        error = "method header: the attribute text '" + std::string(a) +
                "' does not have the form [a:A][m:M][p:PP][r:R][v:S]";
        return false;
    }
    if (!is_digit(a[3])) {
        error = "method header: the access value [a:] must be one decimal digit";
        return false;
    }
    if (!is_digit(a[8])) {
        error = "method header: the modifier value [m:] must be one decimal digit";
        return false;
    }
    int p1 = hex_value(a[13]), p0 = hex_value(a[14]);
    if (p1 < 0 || p0 < 0) {
        error = "method header: the parameter count [p:] must be two hexadecimal digits";
        return false;
    }
    if (!is_type_code(a[19])) {
        error = std::string("method header: the result type [r:") + a[19] + "] is not a TypeCode letter";
        return false;
    }
    // Leaves out the 24 fixed characters and the closing bracket: a text of 27 characters has 2
    // slots.
    std::string_view slots = a.substr(24, a.size() - 25);
    for (char c : slots) {
        if (c == 'v' || !is_type_code(c)) {
            error = "method header: the slot types [v:" + std::string(slots) + "] contain '" + c +
                    "', which is no TypeCode of a value";
            return false;
        }
    }
    // Filled before the last two checks, so h already holds the new values when one of those
    // fails; the earlier failures leave it untouched.
    h.name = std::string(name);
    h.access = a[3] - '0';
    h.modifier = a[8] - '0';
    // The digits 1F give 1 * 16 + 15 = 31.
    h.params = p1 * 16 + p0;
    h.result = a[19];
    h.slots = std::string(slots);
    if (static_cast<int>(slots.size()) > kMaxSlots) {
        error = "method header: " + std::to_string(slots.size()) + " slots, more than the " +
                std::to_string(kMaxSlots) + " of a call frame";
        return false;
    }
    // Parameters count among the slots: 2 parameters with 3 slots pass, 3 parameters with 2 slots
    // do not.
    if (h.params > static_cast<int>(slots.size())) {
        error = "method header: " + std::to_string(h.params) + " parameters but only " +
                std::to_string(slots.size()) + " slot types";
        return false;
    }
    return true;
}

}  // namespace qob::tools
