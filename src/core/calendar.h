// Calendar arithmetic on CDateTime, shared by the loader (the manifest date)
// and the date functions.
//
// A CDateTime is a double: its integer part counts days from day 0 =
// 30 December 1899 (negative before it), its fraction is the time of day
// (0.5 = noon). The calendar is proleptic Gregorian, valid years 1 to 9999.
// Every value is read as floor(x) days plus x - floor(x) of a day, so the
// line of values is continuous also before day 0: -0.25 is 29 December 1899
// at 18:00, and adding an hour to it gives 19:00.
//
// The time stamp is the value in whole units: the day counted from 1 January
// of year 1 as day 1 (floor(x) + 693594) and the milliseconds since midnight.
#pragma once
#include <cstdint>

namespace qob {

constexpr int32_t kDayOneOffset = 693594;      // time-stamp day of CDateTime day 0
constexpr int32_t kMsPerDay = 86400000;
constexpr int32_t kNoDay = INT32_MIN;          // a day that no 32-bit count holds (also NaN, infinities)

bool is_leap_year(int year);
// The month's length (29 for February of a leap year); 0 for a month outside 1..12.
int days_in_month(int year, int month);

// Years 1..9999, months 1..12, days of the month.
bool is_valid_date(int year, int month, int day);
// 0.0 for an invalid date.
double encode_date(int year, int month, int day);
// 0.0 for an invalid time (hour 0..23, minute and second 0..59, ms 0..999).
double encode_time(int hour, int minute, int second, int millisecond);

struct TimeStamp {
    int32_t date;   // day 1 = 1 January of year 1; kNoDay when out of range
    int32_t time;   // milliseconds since midnight, 0 .. 86,399,999
};
// A time of day that rounds to a whole day carries into the next day, so no
// value reads as hour 24.
TimeStamp time_stamp(double x);
// date * 86,400,000 + time.
int64_t time_stamp_ms(const TimeStamp& t);
inline int64_t time_stamp_ms(double x) { return time_stamp_ms(time_stamp(x)); }
// The CDateTime of a count of milliseconds since day 0 (any sign).
double from_ms_since_day0(int64_t ms);

struct DateParts {
    int year, month, day;
    int day_of_week;   // 1 = Sunday .. 7 = Saturday
};
// All parts 0 for a day before 1 January of year 1 (and for kNoDay).
DateParts decode_date(const TimeStamp& t);
inline DateParts decode_date(double x) { return decode_date(time_stamp(x)); }

struct TimeParts {
    int hour, minute, second, millisecond;
};
TimeParts decode_time(const TimeStamp& t);
inline TimeParts decode_time(double x) { return decode_time(time_stamp(x)); }

// 1 = Sunday .. 7 = Saturday (days before year 1 continue the week backwards).
int day_of_week(double x);

// The ISO 8601 week number, 1..53; 0 outside years 1..9999.
int iso_week(double x);

// The same time of day `months` months later; the day is clamped to the new
// month's length (31 January + 1 month = 29 February in a leap year).
double inc_month(double x, int64_t months);

}  // namespace qob
