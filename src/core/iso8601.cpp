#include "core/iso8601.h"

#include "core/calendar.h"
#include "core/number_text.h"

namespace qob {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr int64_t kUnixEpochMs = 25569LL * kMsPerDay;   // 1970-01-01 as milliseconds since day 0

struct Text {
    const char16_t* s;
    size_t n;

    size_t find(size_t from, char16_t c) const {
        for (size_t i = from; i < n; ++i)
            if (s[i] == c) return i;
        return kNone;
    }
    int number(size_t from, size_t to) const { return text_to_int32(s + from, to - from); }
};

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

double parse_iso8601(const char16_t* s, size_t n, ZoneOffset zone) {
    const Text t{s, s ? n : 0};
    const char16_t date_separator = t.find(0, u'-') != kNone ? u'-' : u' ';
    size_t p = 0, q;
    if ((q = t.find(p, date_separator)) == kNone) return 0.0;
    int year = t.number(p, q);
    p = q + 1;
    if ((q = t.find(p, date_separator)) == kNone) return 0.0;
    int month = t.number(p, q);
    p = q + 1;
    if ((q = t.find(p, u'T')) == kNone) q = t.find(p, u' ');
    if (q == kNone) {
        int day = t.number(p, t.n);
        return encode_date(year, month, day);   // a plain date: 00:00 of that day
    }
    int day = t.number(p, q);
    p = q + 1;
    if ((q = t.find(p, u':')) == kNone) return 0.0;
    int hour = t.number(p, q);
    p = q + 1;
    if ((q = t.find(p, u':')) == kNone) return 0.0;
    int minute = t.number(p, q);
    p = q + 1;

    // The rest: seconds, an optional fraction, an optional zone.
    size_t z = p;
    while (z < t.n && s[z] != u'Z' && s[z] != u'+' && s[z] != u'-') ++z;
    size_t dot = t.find(p, u'.');
    if (dot > z) dot = kNone;
    int second = t.number(p, dot != kNone ? dot : z);
    int ms = 0;
    if (dot != kNone) {
        size_t digits = z - dot - 1;
        if (digits == 0) return 0.0;   // a "." without digits
        for (size_t i = dot + 1; i < z; ++i)
            if (s[i] < u'0' || s[i] > u'9') return 0.0;
        // The first three digits are the milliseconds; later ones are cut off.
        static const int kScale[] = {0, 100, 10, 1};
        size_t used = digits < 3 ? digits : 3;
        ms = t.number(dot + 1, dot + 1 + used) * kScale[used];
    }
    if (!is_valid_date(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return 0.0;
    double date = encode_date(year, month, day);
    if (z == t.n) return date + encode_time(hour, minute, second, ms);

    int64_t offset_minutes = 0;
    if (s[z] != u'Z') {
        size_t colon = t.find(z + 1, u':');
        if (colon == kNone) return 0.0;
        offset_minutes = static_cast<int64_t>(t.number(z + 1, colon)) * 60 + t.number(colon + 1, t.n);
        if (s[z] == u'-') offset_minutes = -offset_minutes;
    }
    // In whole milliseconds from here on: the instant in UTC, then its local
    // time by the zone rules in force at that instant.
    int64_t utc = static_cast<int64_t>(date) * kMsPerDay + ((hour * 60 + minute) * 60 + second) * 1000 + ms -
                  offset_minutes * 60000;
    int64_t local = utc;
    if (zone) local += static_cast<int64_t>(zone(floor_div(utc - kUnixEpochMs, 1000))) * 60000;
    return from_ms_since_day0(local);
}

}  // namespace qob
