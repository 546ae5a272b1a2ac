// Std functions of date and time: CDateTime values made from the local clock
// and from their parts, taken apart, moved by calendar units, measured
// against each other, written as text by patterns and read from ISO 8601
// text, and the locale's day and month names. The calendar arithmetic is
// core/calendar.h, the parser core/iso8601.h, the pattern machine
// date_format.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/calendar.h"
#include "core/iso8601.h"
#include "host/environment.h"
#include "interp/diagnostics.h"
#include "lib/datetime/date_format.h"
#include "lib/std_group.h"
#include "platform/platform.h"

namespace qob {

namespace {

// 16-bit results stored at script addresses (ldref of short locals, or any
// field): the addresses need not be aligned.
using Short = NotNull<int16_t>;
void store16(std::initializer_list<std::pair<int16_t*, int>> parts) {
    for (auto [at, value] : parts) {
        int16_t v = static_cast<int16_t>(value);
        std::memcpy(at, &v, sizeof v);
    }
}

// --- the local clock -----------------------------------------------------------

double local_date(const platform::LocalTime& t) { return encode_date(t.year, t.month, t.day); }
double local_time_of_day(const platform::LocalTime& t) {
    return encode_time(t.hour, t.minute, t.second, t.millisecond);
}

// Now -> the local date and time.
void std_now(CallFrame* f) {
    platform::LocalTime t = platform::local_time();
    push_double(f->stack, local_date(t) + local_time_of_day(t));
}
// Date -> the local date at midnight.
void std_date(CallFrame* f) { push_double(f->stack, local_date(platform::local_time())); }
// Time -> the local time of day (day 0).
void std_time(CallFrame* f) { push_double(f->stack, local_time_of_day(platform::local_time())); }

// --- construction and parts ----------------------------------------------------

// EncodeDate(year, month, day) -> that day at midnight; 0.0 for no valid date.
void std_encode_date(CallFrame* f) {
    auto [year, month, day] = pop_args<int32_t, int32_t, int32_t>(f);
    push_double(f->stack, encode_date(year, month, day));
}

// EncodeTime(hour, minute, second, ms) -> the time of day; 0.0 for no valid time.
void std_encode_time(CallFrame* f) {
    auto [hour, minute, second, ms] = pop_args<int32_t, int32_t, int32_t, int32_t>(f);
    push_double(f->stack, encode_time(hour, minute, second, ms));
}

// DecodeDate(x, year*, month*, day*): 16-bit parts, all 0 before year 1.
void std_decode_date(CallFrame* f) {
    auto [x, year, month, day] = pop_args<double, Short, Short, Short>(f);
    DateParts d = decode_date(x);
    store16({{year, d.year}, {month, d.month}, {day, d.day}});
}

// DecodeDateFully(x, year*, month*, day*, day_of_week*) -> whether the year is
// a leap year (false for a value before year 1, whose parts are all 0).
void std_decode_date_fully(CallFrame* f) {
    auto [x, year, month, day, dow] = pop_args<double, Short, Short, Short, Short>(f);
    DateParts d = decode_date(x);
    store16({{year, d.year}, {month, d.month}, {day, d.day}, {dow, d.day_of_week}});
    push_bool(f->stack, d.year > 0 && is_leap_year(d.year));
}

// DecodeTime(x, hour*, minute*, second*, ms*): 16-bit parts.
void std_decode_time(CallFrame* f) {
    auto [x, hour, minute, second, ms] = pop_args<double, Short, Short, Short, Short>(f);
    TimeParts t = decode_time(x);
    store16({{hour, t.hour}, {minute, t.minute}, {second, t.second}, {ms, t.millisecond}});
}

template <int DateParts::*part>
void std_date_part(CallFrame* f) {
    double x = pop_double(f->stack);
    push_int(f->stack, decode_date(x).*part);
}

template <int TimeParts::*part>
void std_time_part(CallFrame* f) {
    double x = pop_double(f->stack);
    push_int(f->stack, decode_time(x).*part);
}

// DayOfWeek(x) -> 1 = Sunday .. 7 = Saturday.
void std_day_of_week(CallFrame* f) { push_int(f->stack, day_of_week(pop_double(f->stack))); }

// WeekOf(x) -> the ISO 8601 week number.
void std_week_of(CallFrame* f) { push_int(f->stack, iso_week(pop_double(f->stack))); }

// DateOf(x) -> the day at midnight; TimeOf(x) -> the time of day.
void std_date_of(CallFrame* f) { push_double(f->stack, std::floor(pop_double(f->stack))); }
void std_time_of(CallFrame* f) {
    double x = pop_double(f->stack);
    push_double(f->stack, x - std::floor(x));
}

// DateTimeToMilliseconds(x) -> the time stamp as milliseconds: day * 86,400,000
// + time, where 1 January of year 1 is day 1.
void std_date_time_to_milliseconds(CallFrame* f) { push_long(f->stack, time_stamp_ms(pop_double(f->stack))); }

// DaysPerMonth(year, month) -> the month's length.
void std_days_per_month(CallFrame* f) {
    auto [year, month] = pop_args<int32_t, int32_t>(f);
    if (month < 1 || month > 12)
        raise_script_error(u"DaysPerMonth: month " + format_int(month) + u" is outside 1..12");
    push_int(f->stack, days_in_month(year, month));
}

// IsLeapYear(year).
void std_is_leap_year(CallFrame* f) { push_bool(f->stack, is_leap_year(pop_int(f->stack))); }

// --- arithmetic -----------------------------------------------------------------

// IncMonth(x, n), IncYear(x, n): n months (years) later, the day clamped to the month.
void std_inc_month(CallFrame* f) {
    auto [x, n] = pop_args<double, int32_t>(f);
    push_double(f->stack, inc_month(x, n));
}
void std_inc_year(CallFrame* f) {
    auto [x, n] = pop_args<double, int32_t>(f);
    push_double(f->stack, inc_month(x, static_cast<int64_t>(n) * 12));
}

// IncDay, IncWeek: whole days.
template <int days>
void std_inc_days(CallFrame* f) {
    auto [x, n] = pop_args<double, int32_t>(f);
    push_double(f->stack, x + static_cast<double>(n) * days);
}

// IncHour, IncMinute, IncSecond, IncMilliSecond: n units of which a day has
// `per_day`. Values before day 0 are on the same continuous line, so adding
// moves forward there too.
template <int per_day>
void std_inc_time(CallFrame* f) {
    auto [x, n] = pop_args<double, int32_t>(f);
    push_double(f->stack, (x * per_day + n) / per_day);
}

// --- spans -----------------------------------------------------------------------

int64_t span_ms(CallFrame* f) {
    auto [a, b] = pop_args<double, double>(f);
    int64_t d = time_stamp_ms(a) - time_stamp_ms(b);
    return d < 0 ? -d : d;
}

// YearsBetween .. DaysBetween: whole units as an int (saturated: a span of
// values beyond any calendar does not fit).
template <int64_t unit>
void std_span_int(CallFrame* f) {
    int64_t n = span_ms(f) / unit;
    push_int(f->stack, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
}

// HoursBetween .. MilliSecondsBetween: whole units as a long.
template <int64_t unit>
void std_span_long(CallFrame* f) {
    push_long(f->stack, span_ms(f) / unit);
}

// --- text -------------------------------------------------------------------------

// The pattern machine's output, kept between calls so that formatting does
// not allocate once the buffer has grown.
std::u16string& scratch() {
    static thread_local std::u16string text;
    text.clear();
    return text;
}

void push_formatted(CallFrame* f, const RtString* pattern, double x) {
    std::u16string& out = scratch();
    if (pattern) format_date_time(out, pattern->chars(), static_cast<size_t>(pattern->len), x, locale_date_texts());
    push_string(f->stack, out.data(), out.size());
}

// FormatDateTime(pattern, x).
void std_format_date_time(CallFrame* f) {
    auto [pattern, x] = pop_args<RtString*, double>(f);
    push_formatted(f, pattern, x);
}

// DateToStr, TimeToStr, DateTimeToStr: by the locale's formats.
template <RtString* CSystemFormats::*format>
void std_locale_format(CallFrame* f) {
    double x = pop_double(f->stack);
    push_formatted(f, g_environment.formats.*format, x);
}

// StrToDateTime(text) -> the ISO 8601 value in local time; 0.0 when it does not parse.
void std_str_to_date_time(CallFrame* f) {
    RtString& text = pop_string(f->stack);
    push_double(f->stack,
                parse_iso8601(text.chars(), static_cast<size_t>(text.len), platform::local_offset_minutes));
}

// ShortDayNames, LongDayNames (0 = Sunday), ShortMonthNames, LongMonthNames
// (0 = January).
template <int count>
void push_name(CallFrame* f, const RtString* names, const char16_t* function) {
    int index = pop_int(f->stack);
    if (index < 0 || index >= count)
        raise_script_error(std::u16string(function) + u": index " + format_int(index) + u" is outside 0.." +
                           format_int(count - 1));
    push_string(f->stack, names[index]);
}
void std_short_day_names(CallFrame* f) { push_name<7>(f, g_environment.short_days, u"ShortDayNames"); }
void std_long_day_names(CallFrame* f) { push_name<7>(f, g_environment.long_days, u"LongDayNames"); }
void std_short_month_names(CallFrame* f) { push_name<12>(f, g_environment.short_months, u"ShortMonthNames"); }
void std_long_month_names(CallFrame* f) { push_name<12>(f, g_environment.long_months, u"LongMonthNames"); }

}  // namespace

const StdBinding kDateTimeFunctions[] = {
    {"Now", std_now},
    {"Date", std_date},
    {"Time", std_time},
    {"EncodeDate", std_encode_date},
    {"EncodeTime", std_encode_time},
    {"DecodeDate", std_decode_date},
    {"DecodeDateFully", std_decode_date_fully},
    {"DecodeTime", std_decode_time},
    {"YearOf", std_date_part<&DateParts::year>},
    {"MonthOf", std_date_part<&DateParts::month>},
    {"DayOf", std_date_part<&DateParts::day>},
    {"HourOf", std_time_part<&TimeParts::hour>},
    {"MinuteOf", std_time_part<&TimeParts::minute>},
    {"SecondOf", std_time_part<&TimeParts::second>},
    {"DayOfWeek", std_day_of_week},
    {"WeekOf", std_week_of},
    {"DateOf", std_date_of},
    {"TimeOf", std_time_of},
    {"DateTimeToMilliseconds", std_date_time_to_milliseconds},
    {"DaysPerMonth", std_days_per_month},
    {"IsLeapYear", std_is_leap_year},
    {"IncYear", std_inc_year},
    {"IncMonth", std_inc_month},
    {"IncWeek", std_inc_days<7>},
    {"IncDay", std_inc_days<1>},
    {"IncHour", std_inc_time<24>},
    {"IncMinute", std_inc_time<1440>},
    {"IncSecond", std_inc_time<86400>},
    {"IncMilliSecond", std_inc_time<kMsPerDay>},
    {"YearsBetween", std_span_int<31557600000>},
    {"MonthsBetween", std_span_int<2629800000>},
    {"WeeksBetween", std_span_int<604800000>},
    {"DaysBetween", std_span_int<kMsPerDay>},
    {"HoursBetween", std_span_long<3600000>},
    {"MinutesBetween", std_span_long<60000>},
    {"SecondsBetween", std_span_long<1000>},
    {"MilliSecondsBetween", std_span_long<1>},
    {"FormatDateTime", std_format_date_time},
    {"DateToStr", std_locale_format<&CSystemFormats::ShortDateFormat>},
    {"TimeToStr", std_locale_format<&CSystemFormats::LongTimeFormat>},
    {"DateTimeToStr", std_locale_format<&CSystemFormats::ShortDateTimeFormat>},
    {"StrToDateTime", std_str_to_date_time},
    {"ShortDayNames", std_short_day_names},
    {"LongDayNames", std_long_day_names},
    {"ShortMonthNames", std_short_month_names},
    {"LongMonthNames", std_long_month_names},
};
QOB_STD_GROUP(datetime, kDateTimeFunctions);

}  // namespace qob
