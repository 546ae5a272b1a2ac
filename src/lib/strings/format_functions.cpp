// Format (printf-style, over the values that stparams left on the stack)
// and FormatFloat (picture formatting with the locale's separators). Both
// go through the one formatter, core/printf_format.h, and write results of
// any length.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/printf_format.h"
#include "host/environment.h"
#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"

namespace qob {

namespace {

// A stack cell as a formatter value; false for a method value, which Format
// leaves out.
bool format_value(const StackValue& c, FormatValue& v) {
    switch (c.tag) {
        case vt_double: v = FormatValue::of_double(c.as_double()); return true;
        case vt_float: {
            float x;
            std::memcpy(&x, &c.lo, sizeof x);
            v = FormatValue::of_double(x);
            return true;
        }
        case vt_long: v = FormatValue::of_long(c.as_long()); return true;
        case vt_string: v = FormatValue::of_text(c.str.chars(), static_cast<size_t>(c.str.len)); return true;
        case vt_method: return false;
        default: v = FormatValue::of_int(c.as_int()); return true;   // bool, byte, char, short, pointer, int, interfaces
    }
}

}  // namespace

// Format(format, values...) after `stparams N`: the format's cell receives
// the formatted text; the N values are removed. A directive without a value,
// a value of the wrong kind or an invalid directive is a script error that
// names the directive.
void std_format(CallFrame* f) {
    EvalStack* s = f->stack;
    int32_t n = f->var_arg_count > 0 ? f->var_arg_count : 0;
    f->var_arg_count = 0;
    if (s->count < n + 1) stack_underflow();
    int32_t base = s->count - n;
    StackValue& fc = s->cells[base - 1];
    if (fc.tag != vt_string) {
        s->count = base - 1;
        pop_failed(fc, vt_string);
    }
    FormatValue inline_values[8];
    int32_t inline_cells[8];
    std::vector<FormatValue> more_values;
    std::vector<int32_t> more_cells;
    FormatValue* values = inline_values;
    int32_t* cells = inline_cells;
    if (n > 8) {
        more_values.resize(static_cast<size_t>(n));
        more_cells.resize(static_cast<size_t>(n));
        values = more_values.data();
        cells = more_cells.data();
    }
    size_t count = 0;
    for (int32_t i = base; i < s->count; ++i)
        if (format_value(s->cells[i], values[count])) cells[count++] = i;

    // One output buffer per thread, kept between calls (formatting runs no
    // script code, so it is never entered twice on a thread); a buffer that
    // grew large is given back afterwards.
    static thread_local std::u16string t_out;
    std::u16string& out = t_out;
    out.clear();
    const char16_t* fmt = fc.str.chars();
    size_t len = static_cast<size_t>(fc.str.len);
    FormatError e = format_text(out, fmt, len, values, count);
    if (e) {
        std::u16string text = u"Format: ";
        text += format_error_text(e, fmt, e.kind == FormatError::wrong_value ? type_name(s->cells[cells[e.value]].tag)
                                                                             : nullptr);
        text += u'.';
        s->count = base - 1;
        if (out.capacity() > 65536) std::u16string().swap(out);
        raise_script_error(text);
    }
    s->count = base;
    cell_assign(fc.str, out.data(), static_cast<int32_t>(out.size()));
    if (out.capacity() > 65536) std::u16string().swap(out);
}

namespace {

// Writes one number of a FormatFloat pattern: "%0<W>.<D>f" with W = I + D + 1
// when D > 0 (else I + D), the point turned into the decimal separator and,
// with a comma in the pattern, the integer digits grouped by the thousand
// separator.
void picture_number(std::u16string& out, double value, int64_t integers, int64_t decimals, bool grouped) {
    int64_t width = decimals > 0 ? integers + decimals + 1 : integers + decimals;
    FormatValue v[3] = {FormatValue::of_long(width), FormatValue::of_long(decimals), FormatValue::of_double(value)};
    std::u16string num;
    FormatError e = format_text(num, u"%0*.*f", 6, v, 3);
    if (e) raise_script_error(u"FormatFloat: " + format_error_text(e, u"%0*.*f", nullptr) + u".");
    const CSystemFormats& formats = g_environment.formats;
    size_t point = num.find(u'.');
    if (point != std::u16string::npos) num[point] = formats.DecimalSeparator ? formats.DecimalSeparator : u'.';
    size_t end = point == std::u16string::npos ? num.size() : point;
    // The digits before the point (a sign is not one of them): leading zeros
    // join the first group, the rest go in threes from the point.
    size_t first = num.empty() || num[0] != u'-' ? 0 : 1;
    size_t zeros = 0;
    while (first + zeros < end && num[first + zeros] == u'0') ++zeros;
    size_t digits = end - first - zeros;
    if (!grouped || digits <= 3 || !formats.ThousandSeparator || !std::isfinite(value)) {
        out += num;
        return;
    }
    out.append(num, 0, first);
    size_t lead = zeros + digits % 3;
    for (size_t i = first; i < end; ++i) {
        size_t k = i - first;
        if (k > 0 && (k == lead || (k > lead && (k - lead) % 3 == 0))) out += formats.ThousandSeparator;
        out += num[i];
    }
    out.append(num, end, std::u16string::npos);
}

}  // namespace

// FormatFloat(pattern, value): the pattern read in sections. Outside a
// number, characters are copied and text in quotes (" or ', either closes)
// is copied without them; a number is made of zeros (before the point the
// least integer digits, after it the decimals), a point and commas (group
// thousands), and ends at the next plain character or quote, or at the end.
void std_format_float(CallFrame* f) {
    double value = pop_double(f->stack);
    RtString& pattern = top_string(f->stack);
    const char16_t* p = pattern.chars();
    const char16_t* end = p + pattern.len;
    std::u16string out;
    bool number = false, point = false, comma = false;
    int64_t integers = 0, decimals = 0;
    auto finish = [&] {
        if (number) picture_number(out, value, integers, decimals, comma);
        number = point = comma = false;
        integers = decimals = 0;
    };
    while (p < end) {
        char16_t c = *p;
        if (c == u'0' || c == u'.' || c == u',') {
            number = true;
            if (c == u'.')
                point = true;
            else if (c == u',')
                comma = true;
            else if (point)
                ++decimals;
            else
                ++integers;
            ++p;
            continue;
        }
        finish();
        if (c == u'"' || c == u'\'') {
            const char16_t* q = ++p;
            while (p < end && *p != u'"' && *p != u'\'') ++p;
            out.append(q, static_cast<size_t>(p - q));
            if (p < end) ++p;
            continue;
        }
        out += c;
        ++p;
    }
    finish();
    set_top_string(f->stack, out.data(), out.size());
}

}  // namespace qob
