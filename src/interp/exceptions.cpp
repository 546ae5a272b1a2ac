/*
 * Makes the exception objects that native code throws and writes the reports that go with them.
 * The raise_script_error overloads and null_pointer_access all end in make_runtime_exception,
 * whose result is thrown as a pointer. build_stack_trace stores a report in the object while it
 * travels; report_uncaught shows one when no frame handles it. Both give up quietly on bad_alloc,
 * so a memory shortage costs the text, not the control flow.
 */
#include "interp/exceptions.h"

#include <cstdlib>
#include <new>

#include "host/runtime.h"
#include "interp/diagnostics.h"
#include "interp/objects.h"
#include "platform/error_report.h"

namespace qob {

namespace {

// Returns the object's own string pointer, possibly null; ownership stays with the object.
RtString* string_field(const void* obj, size_t offset) {
    RtString* s;
    std::memcpy(&s, static_cast<const char*>(obj) + offset, sizeof s);
    return s;
}

}  // namespace

qob_exception* make_runtime_exception(const char16_t* text, size_t n) {
    ClassDef* cls = Runtime::current ? Runtime::current->exception_class : nullptr;
    size_t size = sizeof(qob_exception);
    // A class size of 24 gives a 24-byte block; 12, or no class, gives 16.
    if (cls && cls->size > static_cast<int32_t>(size)) size = static_cast<size_t>(cls->size);
    auto* e = static_cast<qob_exception*>(alloc_object_block(size));
    e->FClassInfo = cls;
    try {
        // Without a class nothing fills the fields, so the null tests below need a block that
        // arrives zeroed.
        if (cls) init_string_fields(cls, e);
        // The three strings the runtime relies on exist whatever the class declares.
        if (!e->FMessage) e->FMessage = RtString::create();
        if (!e->FStackTrace) e->FStackTrace = RtString::create();
        if (!e->FExceptionClass) e->FExceptionClass = RtString::create();
        e->FMessage->assign(text, n);
    } catch (...) {
        // The strings go before the block, which holds the only pointers to them.
        if (cls) free_string_fields(cls, e);
        free_object_block(e);
        throw;
    }
    return e;
}

// Whoever catches the pointer takes over the object.
void raise_script_error(const char16_t* text, size_t n) { throw make_runtime_exception(text, n); }

void raise_script_error(const char16_t* text) { raise_script_error(text, u16len(text)); }

void raise_script_error(const std::u16string& text) { raise_script_error(text.data(), text.size()); }

void raise_script_error(const char16_t* prefix, const char* name) {
    std::u16string text = prefix;
    text += widen_narrow(name);
    raise_script_error(text);
}

void null_pointer_access() { raise_script_error(u"Null pointer access.", 20); }

std::u16string exception_message(const void* exception) {
    // Addresses in the null page count as no object, so no field is read through them.
    if (reinterpret_cast<uintptr_t>(exception) < kNullPageLimit) return {};
    RtString* m = string_field(exception, offsetof(qob_exception, FMessage));
    if (!m) return {};
    return std::u16string(m->chars(), static_cast<size_t>(m->len));
}

void build_stack_trace(CallFrame* frame, Instruction* failing, void* exception) {
    if (reinterpret_cast<uintptr_t>(exception) < kNullPageLimit) return;
    RtString* trace = string_field(exception, offsetof(qob_exception, FStackTrace));
    if (!trace) return;
    try {
        // One buffer per thread, reused from throw to throw.
        static thread_local std::u16string text;
        size_t n = stack_trace_into(text, frame, failing, string_field(exception, offsetof(qob_exception, FMessage)));
        trace->assign(text.data(), n);
        // Swapping with an empty string gives the memory back, which clear() need not do; a size
        // of exactly 65536 is still kept.
        if (text.size() > 65536) std::u16string().swap(text);   // the room of a huge report is not kept
    } catch (const std::bad_alloc&) {
        // A report that cannot be built is left out; the exception still travels.
    }
}

void report_uncaught(void* exception, Instruction* failing, CallFrame* frame) {
    try {
        std::u16string text = method_report_text(frame, failing);
        text += u"\r\nException Message;\r\n";
        text += exception_message(exception);
        text += u"\r\n";
        show_runtime_error(10, text.c_str());
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace qob
