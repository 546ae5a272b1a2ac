// The calendar and the ISO 8601 parser over the whole range of years: every
// day from 1 January of year 1 to 31 December 9999 encodes, decodes and
// reads back as itself, ISO weeks agree with the Thursday rule on every day,
// and the zone shift gives the local time of the instant on both sides of a
// daylight-saving change and after 2038.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/calendar.h"
#include "core/iso8601.h"
#include "lib/datetime/date_format.h"
#include "platform/platform.h"

namespace qob {
namespace {

double parse(const std::u16string& s, ZoneOffset zone = nullptr) { return parse_iso8601(s.data(), s.size(), zone); }

std::u16string iso_text(double x) {
    static const DateTexts separators{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u'/', u':'};
    std::u16string out;
    const char16_t pattern[] = u"yyyy-mm-dd'T'hh:nn:ss.zzz";
    format_date_time(out, pattern, sizeof pattern / 2 - 1, x, separators);
    return out;
}
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(Calendar, TheFixedPoints) {
    EXPECT_EQ(encode_date(1899, 12, 30), 0.0);
    EXPECT_EQ(encode_date(2000, 1, 1), 36526.0);
    EXPECT_EQ(encode_date(2023, 2, 29), 0.0);
    EXPECT_EQ(encode_date(2024, 2, 29), 45351.0);
    EXPECT_EQ(encode_date(1, 1, 1), -693593.0);
    EXPECT_EQ(encode_date(9999, 12, 31), 2958465.0);
    for (auto [y, m, d] : {std::tuple{0, 1, 1}, {10000, 1, 1}, {2024, 0, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}})
        EXPECT_EQ(encode_date(y, m, d), 0.0) << y << "-" << m << "-" << d;
    EXPECT_EQ(encode_time(12, 0, 0, 0), 0.5);
    EXPECT_EQ(encode_time(24, 0, 0, 0), 0.0);
    EXPECT_EQ(encode_time(0, 60, 0, 0), 0.0);
    EXPECT_EQ(encode_time(0, 0, 0, 1000), 0.0);
    EXPECT_EQ(day_of_week(0.0), 7);       // a Saturday
    EXPECT_EQ(day_of_week(36526.0), 7);
    EXPECT_EQ(day_of_week(-1.5), 5);      // Thursday 28 December 1899, continuing the week backwards
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(1900, 2), 28);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2024, 13), 0);
}

// Every day of years 1..9999 at a few times of day: encode, decode, and the
// ISO text that FormatDateTime writes reads back as the same value.
TEST(Calendar, EveryDayRoundTrips) {
    const TimeParts times[] = {{0, 0, 0, 0}, {6, 30, 15, 1}, {12, 0, 0, 500}, {23, 59, 59, 999}};
    int y = 1, m = 1, d = 1, dow = 2;   // 1 January of year 1 was a Monday
    double expected_day = -693593.0;
    int failures = 0;
    for (; y <= 9999; expected_day += 1.0) {
        double day = encode_date(y, m, d);
        if (day != expected_day) ++failures;
        for (const TimeParts& t : times) {
            double x = day + encode_time(t.hour, t.minute, t.second, t.millisecond);
            DateParts dp = decode_date(x);
            TimeParts tp = decode_time(x);
            if (dp.year != y || dp.month != m || dp.day != d || dp.day_of_week != dow || tp.hour != t.hour ||
                tp.minute != t.minute || tp.second != t.second || tp.millisecond != t.millisecond)
                ++failures;
        }
        if (d % 7 == 3) {   // the parser on a seventh of the days (all of them takes long under ASan)
            double x = day + encode_time(13, 14, 15, 16);
            if (parse(iso_text(x)) != x) ++failures;
        }
        if (failures) {
            ADD_FAILURE() << y << "-" << m << "-" << d << ": " << narrow(iso_text(day));
            return;
        }
        dow = dow % 7 + 1;
        if (++d > days_in_month(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    EXPECT_EQ(expected_day, 2958466.0);
}

TEST(Calendar, ATimeNeverReadsAsHour24) {
    double x = encode_date(2024, 2, 29) + 0.999999995;   // 23:59:59.9996 rounds to a whole day
    TimeStamp t = time_stamp(x);
    EXPECT_EQ(t.time, 0);
    DateParts d = decode_date(x);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(decode_time(x).hour, 0);
    EXPECT_EQ(decode_time(encode_date(2024, 2, 29) + 0.9999999).hour, 23);   // 23:59:59.991: stays
}

TEST(Calendar, ValuesOutsideTheCalendar) {
    for (double x : {-693594.0, -1e9, 1e300, -1e300, double(NAN), double(INFINITY)}) {
        DateParts d = decode_date(x);
        EXPECT_EQ(d.year + d.month + d.day + d.day_of_week, 0) << x;
        EXPECT_EQ(iso_week(x), 0) << x;
    }
    EXPECT_EQ(time_stamp(1e300).date, kNoDay);
    EXPECT_EQ(time_stamp(NAN).time, 0);
    EXPECT_EQ(time_stamp(-693593.0).date, 1);
    // Before day 0 the value is floor(x) days plus the fraction of a day.
    DateParts d = decode_date(-0.25);
    TimeParts t = decode_time(-0.25);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(t.hour, 18);
}

// The ISO week of every day against the Thursday rule: a day belongs to the
// week of its week's Thursday, counted in that Thursday's year.
TEST(Calendar, IsoWeeksFollowTheThursdayRule) {
    int failures = 0;
    for (double x = encode_date(1, 1, 1); x <= encode_date(9999, 12, 31) && failures < 5; x += 1.0) {
        int monday_based = (day_of_week(x) + 5) % 7;   // Monday 0 .. Sunday 6
        double thursday = x - monday_based + 3;
        DateParts t = decode_date(thursday);
        if (t.year < 1 || t.year > 9999) continue;   // the Thursday lies outside the calendar
        int week = static_cast<int>(thursday - encode_date(t.year, 1, 1)) / 7 + 1;
        if (iso_week(x) != week) {
            ADD_FAILURE() << narrow(iso_text(x)) << ": " << iso_week(x) << " expected " << week;
            ++failures;
        }
    }
}

TEST(Calendar, IncMonthClampsTheDay) {
    double jan31 = encode_date(2024, 1, 31) + 0.75;
    EXPECT_EQ(inc_month(jan31, 1), encode_date(2024, 2, 29) + 0.75);
    EXPECT_EQ(inc_month(jan31, -1), encode_date(2023, 12, 31) + 0.75);
    EXPECT_EQ(inc_month(jan31, 13), encode_date(2025, 2, 28) + 0.75);
    EXPECT_EQ(inc_month(jan31, -13), encode_date(2022, 12, 31) + 0.75);
    EXPECT_EQ(inc_month(jan31, 11), encode_date(2024, 12, 31) + 0.75);
    EXPECT_EQ(inc_month(jan31, -12), encode_date(2023, 1, 31) + 0.75);
    EXPECT_EQ(inc_month(encode_date(2024, 2, 29), 12), encode_date(2025, 2, 28));
    EXPECT_EQ(inc_month(encode_date(9999, 12, 1), 1), 0.0);   // beyond the calendar: no date
}

TEST(Iso8601, Texts) {
    const double day = encode_date(2024, 3, 1);
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"2024-03-01T12:30:45", day + encode_time(12, 30, 45, 0)},
        {u"2024-03-01 12:30:45", day + encode_time(12, 30, 45, 0)},
        {u"2024 03 01 12:30:45", day + encode_time(12, 30, 45, 0)},   // no "-": spaces separate the date
        {u"2024-03-01", day},                                         // a plain date is its midnight
        {u"2024-03-01T12:30:45.1", day + encode_time(12, 30, 45, 100)},
        {u"2024-03-01T12:30:45.12", day + encode_time(12, 30, 45, 120)},
        {u"2024-03-01T12:30:45.123", day + encode_time(12, 30, 45, 123)},
        {u"2024-03-01T12:30:45.123456789", day + encode_time(12, 30, 45, 123)},
        {u"2024-03-01T12:30:45.9999", day + encode_time(12, 30, 45, 999)},
        {u"2024-03-01T12:30:45.", 0.0},            // a "." without digits
        {u"2024-03-01T12:30:45.1x", 0.0},
        {u"2024-03-01T12:30", 0.0},                // no seconds separator
        {u"2024-03", 0.0},
        {u"", 0.0},
        {u"2023-02-29T12:00:00", 0.0},             // no such day
        {u"2024-03-01T24:00:00", 0.0},
        {u"2024-03-01T12:60:00", 0.0},
        {u"2024-03-0\u0132T12:00:00", 0.0},        // U+0132 is no digit 2
        {u"2024-03-01\u0154" u"12:00:00", day},    // nor U+0154 a T: a plain date
        {u"1899-12-30T06:00:00", 0.25},
        {u"1899-12-29T18:00:00", -0.25},
        {u"0001-01-01T00:00:00", -693593.0},
        {u"9999-12-31T00:00:00", 2958465.0},
        {u"2024-03-01T12:30:45+01:00", day + encode_time(11, 30, 45, 0)},   // without zone rules: UTC
        {u"2024-03-01T00:30:00+01:00", day - 1 + encode_time(23, 30, 0, 0)},
        {u"2024-03-01T23:30:00-01:30", day + 1 + encode_time(1, 0, 0, 0)},
        {u"2024-03-01T12:30:45Z", day + encode_time(12, 30, 45, 0)},
        {u"2024-03-01T12:30:45+0100", 0.0},        // an offset needs its colon
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse(c.text), c.value) << narrow(c.text);
}

int one_hour_east(int64_t) { return 60; }

TEST(Iso8601, TheZoneShift) {
    // A zone one hour east of UTC, without daylight saving.
    double day = encode_date(2024, 3, 1);
    EXPECT_DOUBLE_EQ(parse(u"2024-03-01T12:30:00Z", one_hour_east), day + encode_time(13, 30, 0, 0));
    EXPECT_DOUBLE_EQ(parse(u"2024-03-01T12:30:00+01:00", one_hour_east), day + encode_time(12, 30, 0, 0));
    EXPECT_DOUBLE_EQ(parse(u"2024-03-01T23:30:00-00:30", one_hour_east), day + 1 + encode_time(1, 0, 0, 0));
    EXPECT_DOUBLE_EQ(parse(u"2024-03-01T12:30:00", one_hour_east), day + encode_time(12, 30, 0, 0));   // as written
}

#ifndef _WIN32
// The host's zone rules (the tz database) through the platform layer, with
// TZ set for the test. Under Wine the package tests do the same with the
// system's conversions.
struct BerlinZone : ::testing::Test {
    std::string saved;
    bool had = false;
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved = tz, had = true;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

TEST_F(BerlinZone, BothSidesOfTheChangesAndAfter2038) {
    const struct {
        const char16_t* text;
        const char* local;
    } cases[] = {
        {u"2024-03-30T12:00:00Z", "2024-03-30T13:00:00.000"},
        {u"2024-03-31T00:30:00Z", "2024-03-31T01:30:00.000"},
        {u"2024-03-31T00:59:59.999Z", "2024-03-31T01:59:59.999"},
        {u"2024-03-31T01:00:00Z", "2024-03-31T03:00:00.000"},
        {u"2024-03-31T01:30:00Z", "2024-03-31T03:30:00.000"},
        {u"2024-03-30T23:00:00-02:00", "2024-03-31T03:00:00.000"},
        {u"2024-03-31T03:30:00+02:00", "2024-03-31T03:30:00.000"},
        {u"2024-03-31T02:30:00+05:30", "2024-03-30T22:00:00.000"},
        {u"2024-04-01T12:00:00Z", "2024-04-01T14:00:00.000"},
        {u"2024-10-27T00:30:00Z", "2024-10-27T02:30:00.000"},
        {u"2024-10-27T01:30:00Z", "2024-10-27T02:30:00.000"},
        {u"2040-01-01T12:00:00Z", "2040-01-01T13:00:00.000"},
        {u"2040-07-01T12:00:00Z", "2040-07-01T14:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(iso_text(parse(c.text, platform::local_offset_minutes))), c.local) << narrow(c.text);
}
#endif

}  // namespace
}  // namespace qob
