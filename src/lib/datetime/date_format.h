// FormatDateTime's pattern machine: a CDateTime as text by a pattern of
// directives, with the day and month names, AM/PM strings and separators of
// the locale.
//
// The pattern is read left to right. A directive letter counts in either
// case; its run is the number of identical characters in a row ("dD" is two
// runs of one). Numbers are zero-padded to the run's width.
//
//   d dd          day of the month          ddd dddd   short / long day name
//   m mm          month, or minutes right after an hour (see below)
//   mmm mmmm...   short / long month name (always the month)
//   n...          minutes, width = run      s...       seconds, width = run
//   h hh (hhh.. = hh)  hour; 12-hour clock when the pattern holds an AM/PM form
//   z...          milliseconds, width 3     y yy       year, last two digits
//   yyy...        year, four digits         aaa aaaa   short / long day name
//   AMPM          the locale's AM or PM string
//   AM/PM  A/P    "AM"/"PM", "A"/"P"        (upper case after a single A or a)
//   /  :          the locale's date and time separators (none when 0)
//   '...' "..."   the text inside; either quote closes it
//   anything else itself (also a single A or a that starts no AM/PM form)
//
// After an hour directive an m or mm means minutes; that state ends at the
// first n or minutes-m. Five or more d or a, and aa, write nothing.
#pragma once
#include <cstddef>
#include <string>

#include "core/rt_string.h"

namespace qob {

struct DateTexts {
    const RtString* short_days;     // 7, Sunday first
    const RtString* long_days;      // 7
    const RtString* short_months;   // 12, January first
    const RtString* long_months;    // 12
    const RtString* am;             // TimeAmString (may be null)
    const RtString* pm;             // TimePmString (may be null)
    char16_t date_separator;
    char16_t time_separator;
};

// The texts of the process-wide environment (the user's locale).
DateTexts locale_date_texts();

// Appends the text of `x` by `pattern`; the output has no length limit.
void format_date_time(std::u16string& out, const char16_t* pattern, size_t n, double x, const DateTexts& texts);

}  // namespace qob
