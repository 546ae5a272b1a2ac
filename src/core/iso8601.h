// ISO 8601 text -> CDateTime, for the manifest date and the date functions.
//
//   2024-03-01T12:30:45.123+01:00
//   date   year, month and day separated by "-" (by a space in a text
//          without any "-"); a plain date is that day at 00:00
//   time   after "T" (or, without one, a space): hour:minute:second, the
//          seconds with an optional fraction after "." of any number of
//          digits (the first three give the milliseconds)
//   zone   "Z" for UTC, or "+" / "-" followed by hours:minutes
//
// Each number is read by the C locale's decimal rule (text_to_int32), over
// whole UTF-16 units. A value with a zone is the same instant in local time,
// by the zone rules that `zone` reports for that instant; without a zone the
// value is taken as written. 0.0 when the text does not parse or names no
// valid date or time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

// Local time minus UTC in minutes at a UTC instant (seconds since 1970).
using ZoneOffset = int (*)(int64_t utc_seconds);

// A null `zone` leaves a value with a zone in UTC.
double parse_iso8601(const char16_t* text, size_t n, ZoneOffset zone);

}  // namespace qob
