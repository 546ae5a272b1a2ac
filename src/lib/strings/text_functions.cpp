// The string functions: lengths, substrings, search and replace, case,
// trimming, quoting, comparison and single units. Positions are 1-based
// counts of UTF-16 units. Most of them rewrite their first argument's cell
// in place (lib/strings/cells.h); the substring functions move characters
// inside the cell's own buffer and never allocate.
#include <cstring>
#include <string>

#include "interp/diagnostics.h"
#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"

namespace qob {

namespace {

uint32_t unsigned_of(int32_t v) { return static_cast<uint32_t>(v); }

// Moves n units from position `from` (0-based) to the front and cuts there.
void keep(RtString& s, int32_t from, int32_t n) {
    if (from > 0 && n > 0) std::memmove(s.data, s.data + from, static_cast<size_t>(n) * sizeof(char16_t));
    cut(s, n);
}

[[noreturn]] void position_error(const char16_t* what, int32_t position, int32_t length) {
    std::u16string t = what;
    t += format_int(position);
    t += u" is outside the string (length ";
    t += format_int(length);
    t += u").";
    raise_script_error(t);
}

// The string a reference points at: the reference is the address of a
// location (a string variable, field or slot) that holds the RtString's
// address.
RtString* referenced_string(const void* ref) {
    checked_pointer(ref);
    RtString* s = *static_cast<RtString* const*>(ref);
    if (in_null_page(s)) raise_script_error(u"String field not allocated.");
    return s;
}

}  // namespace

// Length(s) -> its length in units; the cell becomes the int.
void std_length(CallFrame* f) {
    RtString& s = top_string(f->stack);
    top_cell(f->stack).set_int(s.len);
}

void std_length_source(CallFrame* f, const RtString& s) { top_cell(f->stack).set_int(s.len); }

// MidStr(s, start, count): the count units from position start (0 counts as
// 1); empty when start is beyond the end or negative, or count <= 0.
void std_mid_str(CallFrame* f) {
    auto [start, count] = pop_args<int32_t, int32_t>(f);
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    if (unsigned_of(start) > unsigned_of(s.len) || count <= 0) {
        cut(s, 0);
        return;
    }
    if (start == 0) start = 1;
    int32_t available = s.len - start + 1;
    keep(s, start - 1, count < available ? count : available);
}

// LeftStr(s, n): the first n units; s itself when n >= its length (a
// negative n counts as very large).
void std_left_str(CallFrame* f) {
    int32_t n = pop_int(f->stack);
    RtString& s = top_string(f->stack);
    if (!s.data || unsigned_of(n) >= unsigned_of(s.len)) return;
    cut(s, n);
}

// RightStr(s, n): the last n units; s itself when n >= its length.
void std_right_str(CallFrame* f) {
    int32_t n = pop_int(f->stack);
    RtString& s = top_string(f->stack);
    if (!s.data || unsigned_of(n) >= unsigned_of(s.len)) return;
    keep(s, s.len - n, n);
}

namespace {

int32_t position_of(const RtString& s, const RtString& sub) {
    if (sub.len == 0) return 1;
    size_t at = find_text(s.chars(), static_cast<size_t>(s.len), sub.chars(), static_cast<size_t>(sub.len), 0);
    return at == npos ? 0 : static_cast<int32_t>(at) + 1;
}

}  // namespace

// PosStr(s, sub) -> the 1-based position of the first sub in s, 0 when
// there is none, 1 for an empty sub.
void std_pos_str(CallFrame* f) {
    RtString& sub = pop_string(f->stack);
    RtString& s = top_string(f->stack);
    top_cell(f->stack).set_int(position_of(s, sub));
}

void std_pos_str_source(CallFrame* f, const RtString& s) {
    RtString& sub = pop_string(f->stack);
    top_cell(f->stack).set_int(position_of(s, sub));
}

// DeleteStr(s, start, count): s without the count units from start; nothing
// for start <= 0, start beyond the end or count <= 0.
void std_delete_str(CallFrame* f) {
    auto [start, count] = pop_args<int32_t, int32_t>(f);
    RtString& s = top_string(f->stack);
    if (!s.data || start <= 0 || start > s.len || count <= 0) return;
    int32_t from = start - 1;
    if (count >= s.len - from) {
        cut(s, from);
        return;
    }
    std::memmove(s.data + from, s.data + from + count, static_cast<size_t>(s.len - from - count) * sizeof(char16_t));
    cut(s, s.len - count);
}

// InsertStr(reference, position, text): inserts text into the referenced
// string before position (1 to length + 1; 0 counts as 1; a negative
// position does nothing). A position past the end is a script error.
void std_insert_str(CallFrame* f) {
    RtString& text = pop_string(f->stack);
    int32_t position = pop_int(f->stack);
    void* ref = pop_pointer(f->stack);
    RtString* s = referenced_string(ref);
    if (position < 0) return;
    if (position == 0) position = 1;
    if (position > s->len + 1) position_error(u"InsertStr: position ", position, s->len);
    if (text.len == 0) return;
    std::u16string tail(s->chars() + position - 1, static_cast<size_t>(s->len - position + 1));
    cut(*s, position - 1);
    s->append(text);
    s->append(tail.data(), tail.size());
}

namespace {

// The units of s without its leading and trailing blanks: [b, e).
void trimmed(const RtString& s, int32_t& b, int32_t& e) {
    auto blank = [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13); };
    const char16_t* p = s.chars();
    b = 0;
    e = s.len;
    while (b < e && blank(p[b])) ++b;
    while (e > b && blank(p[e - 1])) --e;
}

}  // namespace

// Trim(s): without the leading and trailing units 9 to 13 and 32.
void std_trim(CallFrame* f) {
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    int32_t b, e;
    trimmed(s, b, e);
    keep(s, b, e - b);
}

void std_trim_source(CallFrame* f, const RtString& s) {
    int32_t b, e;
    trimmed(s, b, e);
    set_top_string(f->stack, s.chars() + b, static_cast<size_t>(e - b));
}

// Chr(code): a one-unit string of the low 16 bits (0 gives the unit 0).
// The value must be an int.
void std_chr(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    if (c.tag != vt_int) {
        f->stack->count -= 1;
        pop_failed(c, vt_int);
    }
    char16_t unit = static_cast<char16_t>(c.lo);
    set_top_string(f->stack, &unit, 1);
}

// Asc(s) -> the first unit, zero-extended (0 for an empty string).
void std_asc(CallFrame* f) {
    RtString& s = top_string(f->stack);
    int32_t unit = s.len > 0 ? s.data[0] : 0;
    top_cell(f->stack).set_int(unit);
}

// LowerCase(s), UpperCase(s): A-Z to a-z or back; nothing else changes.
void std_lower_case(CallFrame* f) {
    RtString& s = top_string(f->stack);
    for (int32_t i = 0; i < s.len; ++i)
        if (s.data[i] >= u'A' && s.data[i] <= u'Z') s.data[i] = static_cast<char16_t>(s.data[i] + 32);
}

void std_upper_case(CallFrame* f) {
    RtString& s = top_string(f->stack);
    for (int32_t i = 0; i < s.len; ++i)
        if (s.data[i] >= u'a' && s.data[i] <= u'z') s.data[i] = static_cast<char16_t>(s.data[i] - 32);
}

namespace {

template <bool Fold>
size_t find_in(const char16_t* t, size_t n, const RtString& old, size_t from) {
    return Fold ? find_text_folded(t, n, old.data, static_cast<size_t>(old.len), from)
                : find_text(t, n, old.data, static_cast<size_t>(old.len), from);
}

// Every occurrence of old replaced by new, scanning on after each one (new
// is never rescanned), in s's own cell. The result keeps the letter case of s.
template <bool Fold>
void replace_in_place(RtString& s, const RtString& old, const RtString& with) {
    if (s.len == 0 || old.len == 0) return;
    const char16_t* t = s.data;
    size_t n = static_cast<size_t>(s.len), m = static_cast<size_t>(old.len), r = static_cast<size_t>(with.len);
    size_t at = find_in<Fold>(t, n, old, 0);
    if (at == npos) return;
    if (r == m) {
        // Same length: over the occurrences in place.
        for (; at != npos; at = find_in<Fold>(t, n, old, at + m)) copy_units(s.data + at, with.chars(), r);
        return;
    }
    if (r < m) {
        // Shorter: the text moves towards the front, still in its buffer.
        size_t out = at, from = at;
        for (; at != npos; at = find_in<Fold>(t, n, old, from)) {
            std::memmove(s.data + out, t + from, (at - from) * sizeof(char16_t));
            out += at - from;
            copy_units(s.data + out, with.chars(), r);
            out += r;
            from = at + m;
        }
        std::memmove(s.data + out, t + from, (n - from) * sizeof(char16_t));
        cut(s, static_cast<int32_t>(out + n - from));
        return;
    }
    BuiltString b;
    size_t from = 0;
    for (; at != npos; at = find_in<Fold>(t, n, old, from)) {
        b.s.append(t + from, at - from);
        b.s.append(with.chars(), r);
        from = at + m;
    }
    b.s.append(t + from, n - from);
    b.swap_into(s);
}

// The same from a text held elsewhere, written into the cell `out`, whose
// buffer is reused: the text is read once, not copied first.
template <bool Fold>
void replace_from(RtString& out, const RtString& s, const RtString& old, const RtString& with) {
    const char16_t* t = s.chars();
    size_t n = static_cast<size_t>(s.len), m = static_cast<size_t>(old.len), r = static_cast<size_t>(with.len);
    size_t at = m == 0 ? npos : find_in<Fold>(t, n, old, 0);
    if (at == npos) {
        cell_assign(out, t, static_cast<int32_t>(n));
        return;
    }
    out.reserve(static_cast<int32_t>(n));
    size_t w = 0, from = 0;
    for (; at != npos; at = find_in<Fold>(t, n, old, from)) {
        size_t need = w + (at - from) + r;
        if (need > static_cast<size_t>(out.mlen)) out.reserve(static_cast<int32_t>(need + need / 2));
        copy_units(out.data + w, t + from, at - from);
        w += at - from;
        copy_units(out.data + w, with.chars(), r);
        w += r;
        from = at + m;
    }
    size_t need = w + (n - from);
    if (need > static_cast<size_t>(out.mlen)) out.reserve(static_cast<int32_t>(need));
    std::memcpy(out.data + w, t + from, (n - from) * sizeof(char16_t));
    cut(out, static_cast<int32_t>(need));
}

// The handler (in place) and its form that reads s where it lies.
template <bool Fold>
void replace_handler(CallFrame* f) {
    RtString& with = pop_string(f->stack);
    RtString& old = pop_string(f->stack);
    replace_in_place<Fold>(top_string(f->stack), old, with);
}

template <bool Fold>
void replace_source(CallFrame* f, const RtString& s) {
    RtString& with = pop_string(f->stack);
    RtString& old = pop_string(f->stack);
    replace_from<Fold>(top_cell(f->stack).str, s, old, with);
}

}  // namespace

// ReplaceStr(s, old, new): every old replaced by new, case-sensitive.
void std_replace_str(CallFrame* f) { replace_handler<false>(f); }
void std_replace_str_source(CallFrame* f, const RtString& s) { replace_source<false>(f, s); }

// ReplaceText(s, old, new): the same, comparing with A-Z folded to a-z.
void std_replace_text(CallFrame* f) { replace_handler<true>(f); }
void std_replace_text_source(CallFrame* f, const RtString& s) { replace_source<true>(f, s); }

// QuotedStr(s): s with every double quote doubled, in double quotes.
void std_quoted_str(CallFrame* f) {
    RtString& s = top_string(f->stack);
    BuiltString b;
    b.s.append(u"\"", 1);
    const char16_t* p = s.chars();
    int32_t from = 0;
    for (int32_t i = 0; i < s.len; ++i)
        if (p[i] == u'"') {
            b.s.append(p + from, static_cast<size_t>(i + 1 - from));
            from = i;
        }
    b.s.append(p + from, static_cast<size_t>(s.len - from));
    b.s.append(u"\"", 1);
    b.swap_into(s);
}

// Compare(a, b) -> -1, 0 or 1, unit by unit as unsigned numbers (a shorter
// prefix is smaller).
void std_compare(CallFrame* f) {
    RtString& b = pop_string(f->stack);
    RtString& a = pop_string(f->stack);
    int c = a.compare(b);
    push_int(f->stack, c < 0 ? -1 : c > 0 ? 1 : 0);
}

void std_compare_source(CallFrame* f, const RtString& a) {
    RtString& b = pop_string(f->stack);
    int c = a.compare(b);
    top_cell(f->stack).set_int(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// GetChar(reference, index) -> the unit at the 1-based index as a one-unit
// string, or the empty string when that unit is 13 or less. The reference
// is taken from any kind of value (its payload is the address of the
// string variable); an index outside the string is a script error.
void std_get_char(CallFrame* f) {
    int32_t index = pop_int(f->stack);
    StackValue& c = pop_cell(f->stack);
    RtString* s = referenced_string(c.as_ptr());
    if (index < 1 || index > s->len) position_error(u"GetChar: index ", index, s->len);
    char16_t unit = s->data[index - 1];
    push_string(f->stack, &unit, unit <= 13 ? 0 : 1);
}

}  // namespace qob
