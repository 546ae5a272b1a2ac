#include "core/calendar.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace qob {

bool is_leap_year(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

double encode_date(int year, int month, int day) {
    static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0.0;
    int len = kLen[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
    if (day > len) return 0.0;
    int days = day;
    for (int m = 1; m < month; ++m) days += kLen[m - 1] + (m == 2 && is_leap_year(year) ? 1 : 0);
    int d = year - 1;
    return static_cast<double>(d * 365 + d / 4 - d / 100 + d / 400 + days - 693594);
}

double encode_time(int h, int m, int s, int ms) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return 0.0;
    return (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

namespace {

// Minutes between UTC and local time (UTC - local) at the CDateTime x taken as UTC.
int utc_minus_local_minutes(double x) {
    double secs = (x - 25569.0) * 86400.0;
    if (secs < -2147483648.0 || secs > 2147483647.0) return 0;
    time_t t = static_cast<time_t>(secs);
    struct tm lt, ut;
#ifdef _WIN32
    if (localtime_s(&lt, &t) != 0 || gmtime_s(&ut, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &lt) || !gmtime_r(&t, &ut)) return 0;
#endif
    double ld = encode_date(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) + encode_time(lt.tm_hour, lt.tm_min, lt.tm_sec, 0);
    double ud = encode_date(ut.tm_year + 1900, ut.tm_mon + 1, ut.tm_mday) + encode_time(ut.tm_hour, ut.tm_min, ut.tm_sec, 0);
    return static_cast<int>(std::lround((ud - ld) * 1440.0));
}

}  // namespace

double parse_iso8601(const char* text) {
    std::string s(text ? text : "");
    char dsep = s.find('-') != std::string::npos ? '-' : ' ';
    size_t p = 0;
    auto upto = [&](char c, std::string& out) {
        size_t q = s.find(c, p);
        if (q == std::string::npos) return false;
        out = s.substr(p, q - p);
        p = q + 1;
        return true;
    };
    std::string ys, ms, ds, hs, mins;
    if (!upto(dsep, ys) || !upto(dsep, ms)) return 0.0;
    if (!upto('T', ds) && !upto(' ', ds)) return 0.0;
    if (!upto(':', hs) || !upto(':', mins)) return 0.0;
    std::string rest = s.substr(p);
    // seconds, optional fraction, optional zone
    size_t zone = rest.find_first_of("Z+-");
    std::string secpart = rest.substr(0, zone);
    int millis = 0;
    size_t dot = secpart.find('.');
    if (dot != std::string::npos) {
        std::string frac = secpart.substr(dot + 1);
        if (frac.empty() || frac.size() > 3) return 0.0;
        millis = std::atoi(frac.c_str());
        if (frac.size() == 1) millis *= 100;
        else if (frac.size() == 2) millis *= 10;
        secpart = secpart.substr(0, dot);
    }
    double v = encode_date(std::atoi(ys.c_str()), std::atoi(ms.c_str()), std::atoi(ds.c_str())) +
               encode_time(std::atoi(hs.c_str()), std::atoi(mins.c_str()), std::atoi(secpart.c_str()), millis);
    if (zone == std::string::npos) return v;
    int offset = 0;
    if (rest[zone] != 'Z') {
        std::string z = rest.substr(zone + 1);
        size_t colon = z.find(':');
        if (colon == std::string::npos) return 0.0;
        offset = std::atoi(z.substr(0, colon).c_str()) * 60 + std::atoi(z.substr(colon + 1).c_str());
        if (rest[zone] == '-') offset = -offset;
    }
    int l = utc_minus_local_minutes(v);
    int shift = offset + l;
    double r = v - shift / 1440.0;
    int l2 = utc_minus_local_minutes(r);
    if (l2 != l) r -= (l2 - l) / 1440.0;
    return r;
}

}  // namespace qob
