#include "core/calendar.h"

#include <algorithm>
#include <cmath>

namespace qob {

namespace {

// The 32-bit builds compute with the x87 unit, which keeps intermediate
// results in 80 bits until they are stored. A time of day is rounded to a
// double before anything is added to it, so that a value made here is the
// one a script gets adding the same parts (EncodeDate + EncodeTime).
double rounded(double x) {
    volatile double v = x;
    return v;
}

const int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Weekday of 1 January of `year` with Monday = 1 .. Sunday = 7.
int iso_weekday_of_new_year(int year) {
    int d = year - 1;
    int day = d * 365 + d / 4 - d / 100 + d / 400 + 1;   // time-stamp day
    return (day % 7 + 6) % 7 + 1;                         // day 1, 1 January of year 1, was a Monday
}

int iso_week_of(int year, int day_of_year) {
    int w = iso_weekday_of_new_year(year);
    int d = w >= 5 ? day_of_year - 8 + w : day_of_year - 1 + w;   // Friday .. Sunday start no week
    if (d <= 0) return iso_week_of(year - 1, is_leap_year(year - 1) ? 366 : 365);
    int week = d / 7 + (d % 7 > 0 ? 1 : 0);
    if (week > 52) {
        int last = w + (is_leap_year(year) ? 1 : 0);
        if (last > 7) last -= 7;
        if (last <= 3) week = 1;   // 31 December on a Monday .. Wednesday: week 1 of the next year
    }
    return week;
}

}  // namespace

bool is_leap_year(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return kMonthLength[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

bool is_valid_date(int year, int month, int day) {
    return year >= 1 && year <= 9999 && day >= 1 && day <= days_in_month(year, month);
}

double encode_date(int year, int month, int day) {
    if (!is_valid_date(year, month, day)) return 0.0;
    int days = kDaysBeforeMonth[month - 1] + (month > 2 && is_leap_year(year) ? 1 : 0) + day;
    int d = year - 1;
    return static_cast<double>(d * 365 + d / 4 - d / 100 + d / 400 + days - kDayOneOffset);
}

double encode_time(int h, int m, int s, int ms) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return 0.0;
    return rounded((h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / kMsPerDay);
}

TimeStamp time_stamp(double x) {
    if (!std::isfinite(x)) return {kNoDay, 0};
    double whole = std::floor(x);
    double day = whole + kDayOneOffset;
    TimeStamp t;
    t.date = day < -2147483648.0 || day > 2147483647.0 ? kNoDay : static_cast<int32_t>(day);
    t.time = static_cast<int32_t>(std::llround((x - whole) * kMsPerDay));
    if (t.time >= kMsPerDay) {
        // 23:59:59.9996 and later is midnight of the next day.
        t.time = 0;
        if (t.date != kNoDay) t.date = t.date == INT32_MAX ? kNoDay : t.date + 1;
    }
    return t;
}

int64_t time_stamp_ms(const TimeStamp& t) { return static_cast<int64_t>(t.date) * kMsPerDay + t.time; }

double from_ms_since_day0(int64_t ms) {
    int64_t day = ms / kMsPerDay, rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --day;
    }
    return static_cast<double>(day) + rounded(static_cast<double>(rest) / kMsPerDay);
}

DateParts decode_date(const TimeStamp& t) {
    if (t.date <= 0) return {0, 0, 0, 0};
    DateParts p;
    p.day_of_week = t.date % 7 + 1;
    int rest = t.date - 1;
    int year = 1 + rest / 146097 * 400;
    rest %= 146097;
    int centuries = rest / 36524;
    if (centuries == 4) centuries = 3;   // the last day of a 400-year cycle
    rest -= centuries * 36524;
    year += centuries * 100;
    year += rest / 1461 * 4;
    rest %= 1461;
    int years = rest / 365;
    if (years == 4) years = 3;           // the last day of a leap cycle
    rest -= years * 365;
    year += years;
    int month = 1;
    for (int len; rest >= (len = days_in_month(year, month)); ++month) rest -= len;
    p.year = year;
    p.month = month;
    p.day = rest + 1;
    return p;
}

TimeParts decode_time(const TimeStamp& t) {
    int ms = t.time;
    return {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
}

int day_of_week(double x) {
    int64_t day = time_stamp(x).date;
    return static_cast<int>((day % 7 + 7) % 7) + 1;
}

int iso_week(double x) {
    TimeStamp t = time_stamp(x);
    DateParts p = decode_date(t);
    if (p.year < 1 || p.year > 9999) return 0;
    int day_of_year = kDaysBeforeMonth[p.month - 1] + (p.month > 2 && is_leap_year(p.year) ? 1 : 0) + p.day;
    return iso_week_of(p.year, day_of_year);
}

double inc_month(double x, int64_t months) {
    DateParts p = decode_date(x);
    int64_t month = p.month + months % 12, year = p.year + months / 12;
    if (month > 12) {
        month -= 12;
        ++year;
    } else if (month < 1) {
        month += 12;
        --year;
    }
    double time_of_day = x - std::floor(x);
    if (year < 1 || year > 9999) return time_of_day;   // encode_date's 0.0 for an invalid date
    int y = static_cast<int>(year), m = static_cast<int>(month);
    return encode_date(y, m, std::min(p.day, days_in_month(y, m))) + time_of_day;
}

}  // namespace qob
