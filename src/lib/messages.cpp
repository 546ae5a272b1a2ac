// Std functions for messages and diagnostics that need no window system:
// ShowMessage, trace and its text, and the stopwatch (StartTimer and its two
// readers). The message loop is in messages_win.cpp (messages_posix.cpp on
// the host, which has none).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/block_registry.h"
#include "interp/diagnostics.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "lib/std_group.h"
#include "platform/platform.h"

namespace qob {

namespace {

std::u16string ascii(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(*s);
    return out;
}

}  // namespace

// The text ShowMessage shows for the top cell, which it pops.
std::u16string show_message_text(EvalStack* s) {
    if (s->count <= 0) stack_underflow();
    char buf[64];
    switch (s->cells[s->count - 1].tag) {
        case vt_bool: return pop_bool(s) ? u"True" : u"False";
        case vt_pointer:
        case vt_idispatch:
        case vt_iunknown:
            std::snprintf(buf, sizeof buf, "%lu",
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pop_pointer(s))));
            return ascii(buf);
        case vt_int: return format_int(pop_int(s));
        case vt_double:
        case vt_float: return format_double(pop_cell(s).as_double(), 15);
        case vt_string: {
            RtString& str = pop_string(s);
            return std::u16string(str.chars(), static_cast<size_t>(str.len));
        }
        case vt_long: return format_int(pop_long(s));
        default:
            // A value without a text is removed all the same, so the stack
            // stays as the call expects.
            pop_cell(s);
            return std::u16string();
    }
}

namespace {

// ShowMessage(value): its text in a message box titled after the active window.
void std_show_message(CallFrame* f) {
    std::u16string text = show_message_text(f->stack);
    platform::message_box(text.c_str(), nullptr);
}

// trace: the frame dump of the calling frame, in a box titled "Trace".
void std_trace(CallFrame* f) {
    std::u16string text = dump_frame_text(f, true);
    platform::message_box(text.c_str(), u"Trace");
}

// trace_text -> the same text as a string.
void std_trace_text(CallFrame* f) {
    std::u16string text = dump_frame_text(f, true);
    push_string(f->stack, text.data(), text.size());
}

// The stopwatch record. Both parts of a reading, the whole seconds and the
// milliseconds, come from one reading of the clock, so the elapsed time is
// right across second boundaries.
struct Stopwatch {
    int64_t start_seconds;
    int64_t now_seconds;
    uint16_t start_ms;
    uint16_t now_ms;
    int32_t elapsed;
};
static_assert(sizeof(Stopwatch) == 24);

void clock_reading(int64_t& seconds, uint16_t& ms) {
    auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    // Calendar milliseconds; the local clock's millisecond part is the same
    // (time zones differ by whole minutes).
    int64_t s = t / 1000, r = t % 1000;
    if (r < 0) {
        r += 1000;
        s -= 1;
    }
    seconds = s;
    ms = static_cast<uint16_t>(r);
}

// The stopwatches StartTimer made and timer_stop has not released: the
// timer functions take no other block.
BlockRegistry g_stopwatches;

void std_start_timer(CallFrame* f) {
    auto* w = static_cast<Stopwatch*>(std::calloc(1, sizeof(Stopwatch)));
    if (!w) throw std::bad_alloc();
    clock_reading(w->start_seconds, w->start_ms);
    w->now_seconds = w->start_seconds;
    w->now_ms = w->start_ms;
    try {
        g_stopwatches.add(w);
    } catch (...) {
        std::free(w);
        throw;
    }
    push_new(f->stack, w, [](void* p) {
        g_stopwatches.remove(p);
        std::free(p);
    });
}

int32_t read_stopwatch(Stopwatch* w) {
    clock_reading(w->now_seconds, w->now_ms);
    w->elapsed = static_cast<int32_t>((w->now_seconds - w->start_seconds) * 1000 + w->now_ms - w->start_ms);
    return w->elapsed;
}

Stopwatch* pop_stopwatch(EvalStack* s, const char16_t* fn) {
    auto* w = static_cast<Stopwatch*>(pop_pointer(s));
    if (reinterpret_cast<uintptr_t>(w) < kNullPageLimit) null_pointer_access();
    if (!g_stopwatches.contains(w)) {
        std::u16string text = fn;
        text += u": not a stopwatch.";
        raise_script_error(text);
    }
    return w;
}

// timer_read(stopwatch) -> elapsed milliseconds; the stopwatch stays.
void std_timer_read(CallFrame* f) {
    Stopwatch* w = pop_stopwatch(f->stack, u"timer_read");
    push_int(f->stack, read_stopwatch(w));
}

// timer_stop(stopwatch) -> elapsed milliseconds; the stopwatch is released.
void std_timer_stop(CallFrame* f) {
    Stopwatch* w = pop_stopwatch(f->stack, u"timer_stop");
    int32_t ms = read_stopwatch(w);
    g_stopwatches.remove(w);
    std::free(w);
    push_int(f->stack, ms);
}

}  // namespace

const StdBinding kMessageFunctions[] = {
    {"ShowMessage", std_show_message},
    {"trace", std_trace},
    {"trace_text", std_trace_text},
    {"StartTimer", std_start_timer},
    {"timer_read", std_timer_read},
    {"timer_stop", std_timer_stop},
};
QOB_STD_GROUP(messages, kMessageFunctions);

}  // namespace qob
