// The diagnostic texts: the method report of a failing instruction and the
// frame dump (slots, evaluation stack, call chain).
#pragma once
#include <string>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// Replaces `out` with the method report for `failing` in `frame`, followed by
// the frame dump with the stack.
void method_report(CallFrame* frame, Instruction* failing, RtString& out);
// Appends the frame dump: slots, (with_stack) the stack cells, the call list.
void dump_frame(CallFrame* frame, RtString& out, bool with_stack);

// The same texts as std::u16string.
std::u16string method_report_text(CallFrame* frame, Instruction* failing);
std::u16string dump_frame_text(CallFrame* frame, bool with_stack);
// The text of an exception's stack trace: the method report, then
// "\r\nException Message;\r\n" and the message. Written from the start of
// `text`, whose size is only room (kept from one use to the next); returns
// the length of the text.
size_t stack_trace_into(std::u16string& text, CallFrame* frame, Instruction* failing, const RtString* message);

// Number formatting identical on both builds: "%i", "%I64d", "%.15g", "%.10g".
std::u16string format_int(int64_t v);
std::u16string format_double(double d, int precision);

}  // namespace qob
