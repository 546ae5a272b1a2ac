/*
 * Fills one global record with the user's locale settings and the system version, and empties its
 * strings again at the end. Initialization creates missing strings, reads the locale items, then
 * composes the time formats from them. It can be repeated: existing strings are refilled, while a
 * version already read is kept.
 */
#include "host/environment.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace qob {

// Initialization recognises a first call by null string pointers and a MajorVersion of 0, so the
// record must start out empty.
Environment g_environment{};
const unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};
const char16_t kUtf16Bom = 0xFEFF;

namespace {

void set(RtString& s, const std::u16string& v) { s.assign(v.data(), v.size()); }
void set(RtString* s, const std::u16string& v) { s->assign(v.data(), v.size()); }
std::u16string item(uint32_t i) { return platform::locale_info(i); }
// Copying unit by unit to narrow chars suits plain digits only. Empty or non-numeric text gives 0,
// which callers cannot tell from a real 0.
int item_int(uint32_t i) {
    std::u16string v = item(i);
    return std::atoi(std::string(v.begin(), v.end()).c_str());
}
// An empty item gives 0 rather than reading past the text.
char16_t first_unit(uint32_t i) {
    std::u16string v = platform::locale_info(i, 2);
    return v.empty() ? 0 : v[0];
}

}  // namespace

void environment_initialize() {
    CSystemFormats& f = g_environment.formats;
    RtString** strings[] = {&f.CurrencyString, &f.ShortDateFormat, &f.LongDateFormat, &f.TimeAmString,
                            &f.TimePmString,   &f.ShortTimeFormat, &f.LongTimeFormat, &f.ShortDateTimeFormat};
    for (RtString** s : strings)
        if (!*s) *s = RtString::create();

    platform::set_user_thread_locale();
    for (int m = 0; m < 12; ++m) {
        set(g_environment.short_months[m], item(68 + m));
        set(g_environment.long_months[m], item(56 + m));
    }
    // The items start with Monday while the arrays start with Sunday, so the index is rotated: d =
    // 0 reads item 49 + 6 = 55, and d = 1 reads item 49.
    for (int d = 0; d < 7; ++d) {
        set(g_environment.short_days[d], item(49 + (d + 6) % 7));
        set(g_environment.long_days[d], item(42 + (d + 6) % 7));
    }
    set(f.CurrencyString, item(20));
    // Either text may be empty in the locale; the fallbacks keep both markers usable.
    std::u16string am = item(40), pm = item(41);
    set(f.TimeAmString, am.empty() ? u"am" : am);
    set(f.TimePmString, pm.empty() ? u"pm" : pm);
    f.TimeSeparator = first_unit(30);
    f.DateSeparator = first_unit(29);
    f.ThousandSeparator = first_unit(15);
    f.DecimalSeparator = first_unit(14);
    f.CurrencyDecimals = static_cast<uint8_t>(item_int(25));
    set(f.LongDateFormat, item(32));
    set(f.ShortDateFormat, item(31));
    f.CurrencyFormat = static_cast<uint8_t>(item_int(27));
    f.NegCurrencyFormat = static_cast<uint8_t>(item_int(28));

    // The hour, prefix and suffix are shared by all three time formats, so they agree. A 12-hour
    // clock without a leading zero and with the marker last gives h:mm AMPM; a 24-hour clock
    // leaves prefix and suffix empty.
    std::u16string hour = item_int(37) != 0 ? u"hh" : u"h";
    std::u16string prefix, suffix;
    if (item_int(35) == 0) {   // 12-hour clock
        if (item_int(4101) != 0) prefix = u"AMPM ";
        else suffix = u" AMPM";
    }
    set(f.ShortTimeFormat, prefix + hour + u":mm" + suffix);
    set(f.LongTimeFormat, prefix + hour + u":mm:ss" + suffix);
    // Reads back the short date format stored above, so it must follow that step. With M/d/yyyy
    // the combined format becomes M/d/yyyy h:mm:ss AMPM.
    std::u16string sdf(f.ShortDateFormat->chars(), static_cast<size_t>(f.ShortDateFormat->len));
    set(f.ShortDateTimeFormat, sdf + u" " + prefix + hour + u":mm:ss" + suffix);

    CSystemEnvironment& e = g_environment.env;
    // The version is read once per process, since cleanup leaves this block as it is.
    if (e.MajorVersion == 0) {
        platform::OsVersion v = platform::os_version();
        e.MajorVersion = v.major;
        e.MinorVersion = v.minor;
        e.BuildNumber = v.build;
        e.ServicePackMajor = v.sp_major;
        e.ServicePackMinor = v.sp_minor;
        e.Is64Bit = platform::library_exports("kernel32.dll", "IsWow64Process");
    }
}

void environment_cleanup() {
    CSystemFormats& f = g_environment.formats;
    RtString** strings[] = {&f.CurrencyString, &f.ShortDateFormat, &f.LongDateFormat, &f.TimeAmString,
                            &f.TimePmString,   &f.ShortTimeFormat, &f.LongTimeFormat, &f.ShortDateTimeFormat};
    // Each pointer is reset after its string is destroyed, so a later initialization creates a new
    // one instead of refilling freed memory.
    for (RtString** s : strings) {
        RtString::destroy(*s);
        *s = nullptr;
    }
    // The month and day names are members of the record, not separate allocations, so they are
    // cleared and never destroyed here.
    for (RtString& s : g_environment.short_months) s.clear();
    for (RtString& s : g_environment.long_months) s.clear();
    for (RtString& s : g_environment.short_days) s.clear();
    for (RtString& s : g_environment.long_days) s.clear();
}

}  // namespace qob
