// Calendar helpers shared by the loader (the manifest date) and the date
// functions: CDateTime is a double counting days from 30 December 1899, the
// fraction being the time of day.
#pragma once
#include <cstdint>

namespace qob {

bool is_leap_year(int year);
// 0.0 for an invalid date (years 1..9999).
double encode_date(int year, int month, int day);
// 0.0 for an invalid time.
double encode_time(int hour, int minute, int second, int millisecond);
// ISO 8601 date and time text -> CDateTime in local time; 0.0 when it does not parse.
double parse_iso8601(const char* text);

}  // namespace qob
