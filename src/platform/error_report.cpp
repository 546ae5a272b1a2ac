#include "platform/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace qob {

static const char16_t kCaption[] = u"Qob Runtime Error";
static bool g_quiet = false;
static bool g_holding = false;
struct HeldReport {
    int code;
    std::u16string text;
};
static std::vector<HeldReport>* g_held = nullptr;
static std::mutex g_held_lock;   // reports can come from the binding thread too
static const uint8_t* g_reporting = nullptr;

void set_reporting_switch(const uint8_t* on) { g_reporting = on; }

void hold_loading_reports() {
    std::lock_guard<std::mutex> g(g_held_lock);
    g_holding = true;
    // A second hold before the release keeps the list, so reports already queued are not lost.
    if (!g_held) g_held = new std::vector<HeldReport>();
}

void release_loading_reports(bool emit) {
    std::vector<HeldReport> held;
    {
        std::lock_guard<std::mutex> g(g_held_lock);
        g_holding = false;
        if (!g_held) return;
        // The queue is moved out under the lock and replayed after it is freed, because an open
        // message box would otherwise block other threads that report meanwhile.
        held.swap(*g_held);
        delete g_held;
        g_held = nullptr;
    }
    if (!emit) return;
    for (const HeldReport& r : held) {
        if (!g_quiet) platform::write_stderr(u"qob: " + r.text + u"\n");
        show_runtime_error(r.code, r.text.c_str());
    }
}

void set_quiet_reports(bool quiet) { g_quiet = quiet; }

void show_runtime_error(int code, const char16_t* text) {
    // The switch is read through its pointer at each call, so a script's change takes effect at
    // the next report.
    if (!g_reporting || !*g_reporting) return;
    char head[64];
    std::snprintf(head, sizeof head, "[Qob Error]:Err <%d>", code);
    std::u16string msg = u"\r\n";
    for (const char* c = head; *c; ++c) msg += static_cast<char16_t>(*c);
    msg += u"\r\n";
    if (code == kFatalError) msg += u"Fatal Error !\r\nAssembly Info:\r\n";
    if (code == kLoadingError) msg += u"Qob Loading Error!\r\n";
    if (text) msg += text;
    platform::message_box(msg.c_str(), kCaption);
}

void show_runtime_error(int code, const char* narrow_text) {
    std::u16string t = platform::acp_to_utf16(narrow_text, std::strlen(narrow_text));
    show_runtime_error(code, t.c_str());
}

void report_loading_error(int code, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    report_loading_error_text(code, platform::acp_to_utf16(buf, std::strlen(buf)));
}

void report_loading_error_text(int code, const std::u16string& t) {
    {
        std::lock_guard<std::mutex> g(g_held_lock);
        if (g_holding && g_held) {
            g_held->push_back({code, t});
            return;
        }
    }
    if (!g_quiet) platform::write_stderr(u"qob: " + t + u"\n");
    show_runtime_error(code, t.c_str());
}

void show_error_box(const char16_t* text) { platform::message_box(text, kCaption); }

}  // namespace qob
