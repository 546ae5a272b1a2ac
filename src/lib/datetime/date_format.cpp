/*
 * Turns a date value into UTF-16 text by walking the pattern once from left to right and appending
 * to the caller's string. The value is split into date and time parts first; then each step
 * consumes one quoted text, one literal or separator, one run of a directive letter or one AM/PM
 * form. Two things carry over between steps: whether an m now means minutes, and which clock the
 * hours use. The clock may depend on text further on, so a look-ahead scans the rest with the same
 * helpers as the main loop, which keeps both agreed on where each token ends.
 */
#include "lib/datetime/date_format.h"

#include <cstring>

#include "core/calendar.h"
#include "host/environment.h"

namespace qob {

namespace {

bool is_quote(char16_t c) { return c == u'\'' || c == u'"'; }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Expects a character already passed through upper; a lower-case letter gives false.
bool is_directive(char16_t u) {
    switch (u) {
        case u'A': case u'D': case u'H': case u'M': case u'N': case u'S': case u'Y': case u'Z': return true;
        default: return false;
    }
}

// Needs i < n. The result is at least 1, so a scan that adds it moves forward.
size_t run_length(const char16_t* p, size_t i, size_t n) {
    size_t j = i + 1;
    while (j < n && p[j] == p[i]) ++j;
    return j - i;
}

// The index after the quoted text that opens at i (its closing quote, when
// there is one, included).
size_t quoted_end(const char16_t* p, size_t i, size_t n) {
    // In 'at' with the quotes at 0 and 3 the result is 4; without the closing quote it is n.
    size_t close = i + 1;
    while (close < n && !is_quote(p[close])) ++close;
    return close < n ? close + 1 : n;
}

enum class AmPm { none, locale, letters, letter };   // AMPM, AM/PM, A/P

// The AM/PM form that the A or a at i starts, and its length. Only a single
// A or a starts one; the rest is matched in upper case.
AmPm ampm_form(const char16_t* p, size_t i, size_t n, size_t& length) {
    // In "aam/pm" the doubled a rules the form out, and the scans then skip both letters, so the
    // second a is not tried.
    if (i + 1 < n && p[i + 1] == p[i]) return AmPm::none;
    auto follows = [&](const char16_t* rest, size_t k) {
        // The length test comes first, so memcmp does not read past the pattern's end.
        return n - i - 1 >= k && std::memcmp(p + i + 1, rest, k * sizeof(char16_t)) == 0;
    };
    // length is written only when a form is found; after none it holds nothing usable.
    if (follows(u"MPM", 3)) return length = 4, AmPm::locale;
    if (follows(u"M/PM", 4)) return length = 5, AmPm::letters;
    if (follows(u"/P", 2)) return length = 3, AmPm::letter;
    return AmPm::none;
}

// Whether an AM/PM form comes at or after i, read as the scan reads the
// pattern (quoted text holds none).
bool ampm_ahead(const char16_t* p, size_t i, size_t n) {
    size_t length;
    while (i < n) {
        char16_t u = upper(p[i]);
        if (is_quote(p[i]))
            i = quoted_end(p, i, n);
        else if (u == u'A' && ampm_form(p, i, n, length) != AmPm::none)
            return true;
        else
            i += is_directive(u) ? run_length(p, i, n) : 1;
    }
    return false;
}

void append_number(std::u16string& out, unsigned value, size_t width) {
    char16_t digits[10];
    size_t k = 0;
    // Digits are gathered lowest first and written back in reverse. The body runs once even for 0,
    // which gives "0".
    do {
        digits[k++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    // The test keeps the unsigned subtraction from wrapping, and longer numbers are not cut: 7 at
    // width 2 gives "07", 123 gives "123".
    if (width > k) out.append(width - k, u'0');
    while (k) out.push_back(digits[--k]);
}

// A null table or an index out of range writes nothing, as with a day_of_week of 0, which arrives
// here as -1.
void append_name(std::u16string& out, const RtString* names, int count, int index) {
    if (names && index >= 0 && index < count) out.append(names[index].chars(), static_cast<size_t>(names[index].len));
}

void append_text(std::u16string& out, const RtString* s) {
    if (s) out.append(s->chars(), static_cast<size_t>(s->len));
}

}  // namespace

DateTexts locale_date_texts() {
    const Environment& e = g_environment;
    // Filled by position, so the order must match the fields of DateTexts; swapped names of one
    // type would still compile.
    return {e.short_days,         e.long_days,          e.short_months,           e.long_months,
            e.formats.TimeAmString, e.formats.TimePmString, e.formats.DateSeparator, e.formats.TimeSeparator};
}

void format_date_time(std::u16string& out, const char16_t* p, size_t n, double x, const DateTexts& texts) {
    const TimeStamp stamp = time_stamp(x);
    const DateParts date = decode_date(stamp);
    const TimeParts time = decode_time(stamp);
    bool after_hour = false, ampm_met = false;
    int twelve_hour = -1;   // settled at the first hour directive
    size_t i = 0;
    while (i < n) {
        const char16_t c = p[i], u = upper(c);
        if (is_quote(c)) {
            size_t end = quoted_end(p, i, n);
            // The first test keeps a lone quote at the pattern's end from counting as its own
            // closing quote.
            bool closed = end - 1 > i && is_quote(p[end - 1]);
            out.append(p + i + 1, end - i - 1 - (closed ? 1 : 0));
            i = end;
            continue;
        }
        if (!is_directive(u)) {
            if (c == u'/') {
                if (texts.date_separator) out.push_back(texts.date_separator);
            } else if (c == u':') {
                if (texts.time_separator) out.push_back(texts.time_separator);
            } else {
                out.push_back(c);
            }
            // Literals leave after_hour alone, which is why the mm in "h:mm" still means minutes.
            ++i;
            continue;
        }
        const size_t run = run_length(p, i, n);
        switch (u) {
            case u'D':
                if (run <= 2) append_number(out, static_cast<unsigned>(date.day), run);
                else if (run == 3) append_name(out, texts.short_days, 7, date.day_of_week - 1);
                else if (run == 4) append_name(out, texts.long_days, 7, date.day_of_week - 1);
                break;
            case u'A': {
                size_t length;
                AmPm form = ampm_form(p, i, n, length);
                if (form != AmPm::none) {
                    bool am = time.hour < 12;
                    if (form == AmPm::locale) append_text(out, am ? texts.am : texts.pm);
                    else if (form == AmPm::letters) out.append(am ? u"AM" : u"PM");
                    else out.push_back(am ? u'A' : u'P');
                    ampm_met = true;
                    // Steps over the whole form, 5 characters for "am/pm"; adding run, which is 1,
                    // would leave its m to be read as a month.
                    i += length;
                    continue;
                }
                if (run == 1) out.push_back(c);
                else if (run == 3) append_name(out, texts.short_days, 7, date.day_of_week - 1);
                else if (run == 4) append_name(out, texts.long_days, 7, date.day_of_week - 1);
                break;
            }
            case u'M':
                if (run >= 3) {
                    append_name(out, run == 3 ? texts.short_months : texts.long_months, 12, date.month - 1);
                } else if (after_hour) {
                    append_number(out, static_cast<unsigned>(time.minute), run);
                    // In "h:mm m" the mm gives the minutes and clears the state, so the last m
                    // gives the month.
                    after_hour = false;
                } else {
                    append_number(out, static_cast<unsigned>(date.month), run);
                }
                break;
            case u'N':
                append_number(out, static_cast<unsigned>(time.minute), run);
                after_hour = false;
                break;
            case u'H': {
                // Both tests are needed: ampm_met covers "ampm h", the look-ahead "h ampm". Later
                // hours reuse the answer.
                if (twelve_hour < 0) twelve_hour = ampm_met || ampm_ahead(p, i + run, n);
                int hour = time.hour;
                // 0 and 12 give 12, 13 gives 1.
                if (twelve_hour) hour = hour % 12 == 0 ? 12 : hour % 12;
                append_number(out, static_cast<unsigned>(hour), run >= 2 ? 2 : 1);
                after_hour = true;
                break;
            }
            case u'S': append_number(out, static_cast<unsigned>(time.second), run); break;
            case u'Z': append_number(out, static_cast<unsigned>(time.millisecond), 3); break;
            case u'Y':
                if (run <= 2) append_number(out, static_cast<unsigned>(date.year % 100), 2);
                else append_number(out, static_cast<unsigned>(date.year), 4);
                break;
        }
        i += run;
    }
}

}  // namespace qob
