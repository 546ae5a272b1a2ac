// The date and time group: FormatDateTime's pattern machine as a table (with
// English and German texts), and the handlers on a bare stack through the
// registry, for what the calendar tests do not reach: the 16-bit stores, the
// arithmetic before day 0, the spans, the range checks and the local clock.
// The package tests under tests/packages/std/ run the group under Wine with
// the locale's own texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "core/calendar.h"
#include "core/name_hash.h"
#include "host/environment.h"
#include "interp/eval_stack.h"
#include "lib/datetime/date_format.h"
#include "lib/std_group.h"
#include "platform/platform.h"

namespace qob {
namespace {

// Three bytes per UTF-16 unit is enough room: a single unit takes at most three in UTF-8, and a
// surrogate pair takes four for its two units. The string is then cut to the count the conversion
// returns.
std::string utf8(const std::u16string& s) {
    std::string out(s.size() * 3, '\0');
    out.resize(utf16_to_utf8(s.data(), s.size(), out.data()));
    return out;
}

// Day and month names, AM/PM strings and separators of one locale.
struct Texts {
    // The view assigned in the constructor points into these members, so it is valid only while
    // this object lives, and a copy's view would still point at the original. The two locales
    // below are therefore built in place as statics and handed out by reference.
    RtString short_days[7]{}, long_days[7]{}, short_months[12]{}, long_months[12]{};
    RtString am{}, pm{};
    DateTexts view{};

    Texts(std::initializer_list<const char*> names, const char* am_text, const char* pm_text, char16_t date_sep,
          char16_t time_sep) {
        // The names come as one flat list in this order: 7 short days, 7 long days, 12 short
        // months, 12 long months, with the days starting at Sunday. One iterator runs through all
        // four arrays without checking for the end, so the list must hold all 38 names.
        RtString* all[] = {short_days, long_days, short_months, long_months};
        const int counts[] = {7, 7, 12, 12};
        auto it = names.begin();
        for (int a = 0; a < 4; ++a)
            for (int i = 0; i < counts[a]; ++i, ++it) all[a][i].assign_utf8(*it, std::strlen(*it));
        am.assign_utf8(am_text, std::strlen(am_text));
        pm.assign_utf8(pm_text, std::strlen(pm_text));
        view = {short_days, long_days, short_months, long_months, &am, &pm, date_sep, time_sep};
    }
    ~Texts() {
        // Each string filled by assign_utf8 is cleared here by hand, with the same bounds of 7 and
        // 12 as the arrays.
        for (RtString* a : {short_days, long_days}) for (int i = 0; i < 7; ++i) a[i].clear();
        for (RtString* a : {short_months, long_months}) for (int i = 0; i < 12; ++i) a[i].clear();
        am.clear();
        pm.clear();
    }
};

// Built on the first call and kept until the program ends, so the views passed to the formatter
// stay valid in every test.
const Texts& english() {
    static const Texts t({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat",   //
                          "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                          "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
                          "January", "February", "March", "April", "May", "June", "July", "August", "September",
                          "October", "November", "December"},
                         "AM", "PM", u'/', u':');
    return t;
}

const Texts& german() {
    static const Texts t({"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa",   //
                          "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag",
                          "Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez",
                          "Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                          "Oktober", "November", "Dezember"},
                         "vorm.", "nachm.", u'.', u':');
    return t;
}

std::string format(const char16_t* pattern, double x, const Texts& texts = english()) {
    // The pattern goes in with an explicit length, counted up to its terminating zero, and the
    // result comes back as UTF-8 so that gtest can compare and print it as ordinary text.
    std::u16string out;
    format_date_time(out, pattern, std::char_traits<char16_t>::length(pattern), x, texts.view);
    return utf8(out);
}

// A date-time is a count of days with the time as the fraction. The parts are chosen to tell the
// directives apart: month 3, day 5, minute 5 and second 9 have one digit and so show padding, and
// hour 13 differs between the two clocks.
const double kTuesday = encode_date(2024, 3, 5) + encode_time(13, 5, 9, 45);   // 2024-03-05 13:05:09.045

TEST(FormatDateTime, Directives) {
    // Some rows need tracing. In "hh am/pm" the lower-case letters start no form: a is copied, the
    // first m after the hour gives minute 5, p is copied, and the second m is the month again, 3.
    // In "\"it's\" hh" the apostrophe closes the first quote, s gives second 9, and the last
    // double quote opens a new text that runs to the end, so hh is printed as it stands.
    const struct {
        const char16_t* pattern;
        const char* text;
    } cases[] = {
        {u"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 13:05:09.045"},
        {u"YYYY_MM_DD_HH_MM_SS", "2024_03_05_13_05_09"},   // MM after HH: the minutes
        {u"h:nn AMPM", "1:05 PM"},
        {u"hh:nn", "13:05"},
        {u"d dd", "5 05"},
        {u"ddd|dddd|ddddd", "Tue|Tuesday|"},
        {u"aa|aaa|aaaa|aaaaa", "|Tue|Tuesday|"},
        {u"m mm mmm mmmm mmmmm", "3 03 Mar March March"},
        {u"m/d/yy", "3/5/24"},
        {u"y yy yyy yyyy", "24 24 2024 2024"},
        {u"z zz zzz", "045 045 045"},
        {u"n nnn s sss", "5 005 9 009"},
        {u"hhh", "13"},
        {u"dD", "55"},                          // two runs of one
        // the after-hour state: m means minutes until the first n or minutes-m
        {u"h:m:s", "13:5:9"},
        {u"hh:mm mm", "13:05 03"},
        {u"hh mmm mm", "13 Mar 05"},            // a month name does not end it
        {u"hh 'x' d mm", "13 x 5 05"},          // nor text or other directives
        {u"hh nn mm", "13 05 03"},
        {u"mm hh", "03 13"},
        // the 12-hour clock: a form before or anywhere after the hour
        {u"hh AM/PM", "01 PM"},
        {u"hh A/P", "01 P"},
        {u"AMPM hh", "PM 01"},
        {u"aMPM", "PM"},                        // a single lower-case a starts a form too
        {u"hh am/pm", "13 a5/p3"},              // the rest of a form only in upper case
        {u"AAMPM", "3P3"},                      // AA starts none and writes nothing; then M, P, M
        {u"'AMPM' hh", "AMPM 13"},              // a quoted form is text
        {u"A Ab", "A Ab"},                      // an A that starts no form is itself
        // quotes, separators, other characters
        {u"hh 'AM/PM", "13 AM/PM"},             // an unclosed quote runs to the end
        {u"\"it's\" hh", "it9 hh"},             // either quote closes; s is the seconds
        {u"''", ""},
        {u"[d.m.]", "[5.3.]"},
        {u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.pattern, kTuesday), c.text) << utf8(c.pattern);
}

// On the 12-hour clock both hour 0 and hour 12 are written as 12, so only the AM or PM text tells
// them apart.
TEST(FormatDateTime, TwelveHourClockAtMidnightAndNoon) {
    double day = encode_date(2024, 3, 5);
    EXPECT_EQ(format(u"h:nn AMPM", day + encode_time(0, 30, 0, 0)), "12:30 AM");
    EXPECT_EQ(format(u"h:nn AMPM", day + encode_time(12, 0, 0, 0)), "12:00 PM");
    EXPECT_EQ(format(u"h:nn AMPM", day + encode_time(11, 59, 0, 0)), "11:59 AM");
    EXPECT_EQ(format(u"h:nn AMPM", day + encode_time(23, 59, 0, 0)), "11:59 PM");
    // The value lies 0.000000005 of a day, about 0.43 ms, before midnight, so the nearest
    // millisecond is the next day's 00:00:00.000.
    EXPECT_EQ(format(u"hh:nn:ss", day + 0.999999995), "00:00:00");   // rounds into the next day, never 24:00
}

// A slash in the pattern stands for the locale's date separator and comes out as a dot here, while
// a dot in the pattern is copied as it is. The names with an umlaut also check the way from UTF-8
// to UTF-16 and back.
TEST(FormatDateTime, GermanTexts) {
    EXPECT_EQ(format(u"dd.mm.yyyy", kTuesday, german()), "05.03.2024");
    EXPECT_EQ(format(u"dd/mm/yyyy hh:nn", kTuesday, german()), "05.03.2024 13:05");
    EXPECT_EQ(format(u"dddd, d. mmmm yyyy", kTuesday, german()), "Dienstag, 5. März 2024");
    EXPECT_EQ(format(u"ddd mmm AMPM", kTuesday, german()), "Di Mär nachm.");
}

TEST(FormatDateTime, NoDateAndNoSeparators) {
    // A zeroed view has null name pointers and zero separators, which the formatter must treat as
    // nothing to write.
    DateTexts none{};
    std::u16string out;
    const char16_t pattern[] = u"yyyy/mm/dd ddd mmm hh:nn AMPM";
    // The length is the array's size in two-byte units less the terminating zero. The day part of
    // the value is too early for a date, so year, month and day become 0000, 00 and 00, but the
    // fraction .5 still gives noon, 12 and 00. The spaces of the pattern remain around the missing
    // names.
    format_date_time(out, pattern, sizeof pattern / 2 - 1, -700000.5, none);
    EXPECT_EQ(utf8(out), "00000000   1200 ");   // no date before year 1, no names, no separators
}

// Each of the 5000 repeats writes "2024-", five characters, hence 25000; the last 11 show that the
// end is intact. The second half is a single run of 300 letters, where second 9 is padded to the
// full width of the run.
TEST(FormatDateTime, OutputOfAnyLength) {
    std::u16string pattern;
    for (int i = 0; i < 5000; ++i) pattern += u"yyyy'-'";
    std::u16string out;
    format_date_time(out, pattern.data(), pattern.size(), kTuesday, english().view);
    ASSERT_EQ(out.size(), 25000u);
    EXPECT_EQ(utf8(out.substr(24989)), "-2024-2024-");
    out.clear();
    pattern.assign(300, u's');
    format_date_time(out, pattern.data(), pattern.size(), kTuesday, english().view);
    EXPECT_EQ(out, std::u16string(299, u'0') + u"9");
}

// --- handlers --------------------------------------------------------------------

struct DateTimeGroup : ::testing::Test {
    // gtest builds a new fixture for each test, so every test starts with its own empty stack. The
    // frame is zeroed and carries only that stack, which is all these handlers are given.
    EvalStack* s = EvalStack::create();
    CallFrame f{};
    void SetUp() override {
        f.stack = s;
        environment_initialize();   // the host's fixed English locale
    }
    void TearDown() override {
        environment_cleanup();
        EvalStack::destroy(s);
    }

    // Calls the std function `name`; the error text when it raised, else "".
    std::string call(const char* name) {
        // The caller pushes the arguments first, in the order of the parameters, and the handler
        // leaves its result on the same stack. A missing handler comes back as text too, so a
        // check against "" fails with a readable message instead of a crash.
        const StdEntry* e = StdRegistry::instance().find(name_hash(name));
        if (!e || !e->handler) return std::string("no handler for ") + name;
        try {
            e->handler(&f);
        } catch (qob_exception* x) {
            // Exceptions are thrown as pointers to objects, so the handler here has to release the
            // object itself, and only after the message has been copied out of it.
            std::string text = utf8(exception_message(x));
            release_object(x, &f);
            return text;
        }
        return "";
    }
    double call_double(const char* name) {
        EXPECT_EQ(call(name), "") << name;
        EXPECT_EQ(s->count, 1) << name;
        // NAN stands in when there is not exactly one result: it compares unequal to everything,
        // so the caller's own check fails as well.
        return s->count == 1 ? pop_double(s) : NAN;
    }
    std::string call_string(const char* name) {
        EXPECT_EQ(call(name), "") << name;
        if (s->count != 1) return "<no result>";
        // pop_string gives a reference, so the text is copied out by its stored length before this
        // helper returns.
        RtString& r = pop_string(s);
        return utf8(std::u16string(r.chars(), static_cast<size_t>(r.len)));
    }
};

TEST_F(DateTimeGroup, TheFixedHashesAreTheNamesHashes) {
    int named = 0;
    for (const StdCatalogueItem& c : std_catalogue()) {
        if (c.group != StdGroupId::datetime) continue;
        // Entries without a fixed hash skip the comparison but still need a handler. The count of
        // 21 at the end keeps the test from passing merely because the loop compared nothing.
        if (c.hash) {
            EXPECT_EQ(name_hash(c.name), c.hash) << c.name;
            ++named;
        }
        const StdEntry* e = StdRegistry::instance().find(name_hash(c.name));
        EXPECT_TRUE(e && e->handler) << c.name << " has no handler";
    }
    EXPECT_EQ(named, 21);
}

TEST_F(DateTimeGroup, DecodeStoresSixteenBitParts) {
    // The four parts take bytes 1 to 8 of the block. The alignment makes block + 1 a truly odd
    // address, and the 0x55 fill lets bytes 0 and 9 show a store that went too far on either side.
    alignas(4) unsigned char block[12];
    std::memset(block, 0x55, sizeof block);
    int16_t* odd = reinterpret_cast<int16_t*>(block + 1);   // any address, aligned or not
    push_double(s, kTuesday);
    for (int i = 0; i < 4; ++i) push_pointer(s, odd + i);
    call("DecodeDateFully");
    ASSERT_EQ(s->count, 1);
    EXPECT_TRUE(pop_bool(s));   // 2024 is a leap year
    // The parts are read back with memcpy because dereferencing a misaligned int16_t pointer is
    // undefined behaviour.
    int16_t parts[4];
    std::memcpy(parts, odd, sizeof parts);
    EXPECT_EQ(parts[0], 2024);
    EXPECT_EQ(parts[1], 3);
    EXPECT_EQ(parts[2], 5);
    // The weekday here counts from Sunday as 1, unlike the day name tables, whose index starts at
    // Sunday as 0.
    EXPECT_EQ(parts[3], 3);     // Tuesday
    EXPECT_EQ(block[0], 0x55);
    EXPECT_EQ(block[9], 0x55);  // nothing beyond the four parts

    push_double(s, kTuesday);
    for (int i = 0; i < 4; ++i) push_pointer(s, odd + i);
    call("DecodeTime");
    EXPECT_EQ(s->count, 0);
    std::memcpy(parts, odd, sizeof parts);
    EXPECT_EQ(parts[0], 13);
    EXPECT_EQ(parts[1], 5);
    EXPECT_EQ(parts[2], 9);
    EXPECT_EQ(parts[3], 45);

    push_double(s, -700000.0);   // before year 1
    for (int i = 0; i < 4; ++i) push_pointer(s, odd + i);
    call("DecodeDateFully");
    EXPECT_FALSE(pop_bool(s));
    std::memcpy(parts, odd, sizeof parts);
    // The block still held 13, 5, 9 and 45 from DecodeTime, so an OR of zero proves that all four
    // parts were written as 0 and not just left alone.
    EXPECT_EQ(parts[0] | parts[1] | parts[2] | parts[3], 0);

    push_double(s, kTuesday);
    push_pointer(s, odd);
    // Only the second of the three targets is null, so the check has to cover each pointer and not
    // just the first.
    push_pointer(s, nullptr);
    push_pointer(s, odd);
    EXPECT_EQ(call("DecodeDate"), "Null pointer access.");
}

// Values form one number line through day 0, 30 December 1899: the floor is the day and the rest
// above it is the time. So -0.25 is day -1 plus 0.75, 18:00 on the 29th, and adding an hour means
// adding 1/24 on either side of zero. IncMonth and IncYear keep the time and cut the day to the
// length of the target month: 31 January becomes 29 February in 2024.
TEST_F(DateTimeGroup, TimeArithmeticMovesForwardBeforeDayZeroToo) {
    const struct {
        const char* function;
        double x;
        int n;
        double expected;
    } cases[] = {
        {"IncHour", -0.25, 1, -0.25 + 1.0 / 24},            // 29 Dec 1899 18:00 -> 19:00
        {"IncHour", 0.5, -13, 0.5 - 13.0 / 24},
        {"IncMinute", -1.5, 30, -1.5 + 30.0 / 1440},
        {"IncSecond", -2.0, -1, -2.0 - 1.0 / 86400},
        {"IncMilliSecond", 0.0, 1, 1.0 / kMsPerDay},        // 1 ms after day 0 is after it
        {"IncMilliSecond", -0.5, 1, -0.5 + 1.0 / kMsPerDay},
        {"IncDay", 1.25, -3, -1.75},
        {"IncWeek", 1.25, 2, 15.25},
        {"IncMonth", encode_date(2024, 1, 31) + 0.5, 1, encode_date(2024, 2, 29) + 0.5},
        {"IncYear", encode_date(2024, 2, 29) + 0.5, -1, encode_date(2023, 2, 28) + 0.5},
    };
    for (const auto& c : cases) {
        push_double(s, c.x);
        push_int(s, c.n);
        // The tolerance is far below one millisecond, which is about 1.2e-8 of a day. For the 2024
        // dates it is even finer than the spacing of doubles, so those rows must match exactly.
        EXPECT_NEAR(call_double(c.function), c.expected, 1e-12) << c.function << "(" << c.x << ", " << c.n << ")";
    }
    push_double(s, -0.25);
    push_int(s, 1);
    double later = call_double("IncHour");
    // Decoding the result checks the same case through the calendar: -0.25 plus an hour must read
    // as 19:00 and still be the 29th, not slip to day 0.
    EXPECT_EQ(decode_time(later).hour, 19);
    EXPECT_EQ(decode_date(later).day, 29);
}

// Spans count completed units and ignore the order of the arguments: 1.75 and 0.25 are 1.5 days
// apart, which gives 1 both ways, and 13.9 days are 1 week. The result is 64 bits wide because the
// milliseconds from year 1 to year 9999, about 3.2e14, do not fit in 32.
TEST_F(DateTimeGroup, Spans) {
    const struct {
        const char* function;
        double a, b;
        int64_t expected;
    } cases[] = {
        {"DaysBetween", 1.75, 0.25, 1},
        {"DaysBetween", 0.25, 1.75, 1},
        {"WeeksBetween", 0.0, 13.9, 1},
        {"MonthsBetween", encode_date(2024, 1, 1), encode_date(2024, 12, 31), 11},
        {"YearsBetween", encode_date(2000, 1, 1), encode_date(2024, 1, 1), 24},
        {"YearsBetween", 1e300, 0.0, 5881388},   // a value beyond any calendar counts as its stand-in day
        {"DaysBetween", 1e300, 0.0, INT32_MAX},
        {"HoursBetween", 0.0, 100.5, 2412},
        {"MinutesBetween", 0.5, 0.25, 360},
        {"SecondsBetween", 0.0, 1.0 / 86400 * 59.9, 59},
        {"MilliSecondsBetween", encode_date(1, 1, 1), encode_date(9999, 12, 31), 3652058LL * kMsPerDay},
    };
    for (const auto& c : cases) {
        push_double(s, c.a);
        push_double(s, c.b);
        ASSERT_EQ(call(c.function), "") << c.function;
        ASSERT_EQ(s->count, 1);
        EXPECT_EQ(pop_long(s), c.expected) << c.function << "(" << c.a << ", " << c.b << ")";
    }
}

TEST_F(DateTimeGroup, RangesAreChecked) {
    const struct {
        const char* function;
        int year, index;
        const char* result;   // the name, or the error
    } cases[] = {
        {"ShortDayNames", 0, 0, "Sun"},
        {"LongDayNames", 0, 6, "Saturday"},
        {"ShortMonthNames", 0, 11, "Dec"},
        {"LongMonthNames", 0, 0, "January"},
        {"ShortDayNames", 0, 7, "ShortDayNames: index 7 is outside 0..6"},
        {"LongDayNames", 0, -1, "LongDayNames: index -1 is outside 0..6"},
        {"ShortMonthNames", 0, 12, "ShortMonthNames: index 12 is outside 0..11"},
        {"LongMonthNames", 0, INT32_MIN, "LongMonthNames: index -2147483648 is outside 0..11"},
        {"DaysPerMonth", 2024, 13, "DaysPerMonth: month 13 is outside 1..12"},
        {"DaysPerMonth", 2024, 0, "DaysPerMonth: month 0 is outside 1..12"},
    };
    for (const auto& c : cases) {
        // Year 0 marks the functions that take only an index; DaysPerMonth takes the year first
        // and then the month.
        if (c.year) push_int(s, c.year);
        push_int(s, c.index);
        std::string error = call(c.function);
        // Names and errors share one string so that a single comparison serves both kinds of row.
        // A row that succeeds must return a string, which is why the valid DaysPerMonth call, with
        // its integer result, is checked after the loop.
        if (error.empty()) {
            ASSERT_EQ(s->count, 1);
            RtString& r = pop_string(s);
            error = utf8(std::u16string(r.chars(), static_cast<size_t>(r.len)));
        }
        EXPECT_EQ(error, c.result) << c.function << " " << c.index;
        // A handler that raised may have left its arguments behind, so the stack is emptied before
        // the next row.
        s->count = 0;
    }
    push_int(s, 2024);
    push_int(s, 2);
    EXPECT_EQ(call("DaysPerMonth"), "");
    EXPECT_EQ(pop_int(s), 29);
}

TEST_F(DateTimeGroup, LocaleFormatsAndParser) {
    // The host's locale is English (United States) with a 12-hour clock.
    push_double(s, kTuesday);
    EXPECT_EQ(call_string("DateToStr"), "3/5/2024");
    push_double(s, kTuesday);
    EXPECT_EQ(call_string("TimeToStr"), "1:05:09 PM");
    push_double(s, kTuesday);
    EXPECT_EQ(call_string("DateTimeToStr"), "3/5/2024 1:05:09 PM");
    push_string(s, u"yyyy-mm-dd", 10);
    push_double(s, kTuesday);
    EXPECT_EQ(call_string("FormatDateTime"), "2024-03-05");
    push_string(s, u"2024-03-05T13:05:09.045", 23);
    // The comparison is exact: the parser must arrive at the very same double as encode_date plus
    // encode_time, milliseconds included.
    EXPECT_EQ(call_double("StrToDateTime"), kTuesday);
    push_string(s, u"2024-03-05", 10);
    EXPECT_EQ(call_double("StrToDateTime"), encode_date(2024, 3, 5));
    push_string(s, u"not a date", 10);
    // Text that cannot be parsed raises nothing and gives 0.0. That is also the value of day 0 at
    // midnight, so the result alone does not tell the two apart.
    EXPECT_EQ(call_double("StrToDateTime"), 0.0);
}

TEST_F(DateTimeGroup, TheLocalClock) {
    // Read before the handlers run, so the clock can only have moved on by the time Now is called.
    // The three seconds allowed below cover the fraction that time_t drops and the time the calls
    // take.
    time_t before = std::time(nullptr);
    double now = call_double("Now"), date = call_double("Date"), time = call_double("Time");
    EXPECT_EQ(date, std::floor(date));
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    // Now is the UTC clock shifted by the zone's offset at this instant.
    double utc = 25569.0 + static_cast<double>(before) / 86400.0;
    double expected = utc + platform::local_offset_minutes(before) / 1440.0;
    EXPECT_NEAR(now, expected, 3.0 / 86400);
    // Now, Date and Time each read the clock on their own. If midnight falls between Date and
    // Time, the old day is added to a time near 0 and the sum is a day short; a time within five
    // seconds after midnight is therefore not compared.
    if (time > 1.0 / 86400 * 5) {   // not across midnight
        EXPECT_NEAR(date + time, now, 3.0 / 86400);
    }
}

}  // namespace
}  // namespace qob
