// Script exceptions.
//
// A script exception is an object of the package's class Exception (or of a
// subclass). The runtime relies on its first four fields, which every such
// object has: the class pointer and three owned strings. Native code raises
// an error by making such an object (raise_script_error) and throwing its
// pointer as `qob_exception*`; the innermost running `execute` catches it and
// delivers it to the nearest open `try` (see execute.cpp).
//
//   0  FClassInfo       the object's ClassDef (null when the package has no Exception class)
//   4  FMessage         RtString*
//   8  FStackTrace      RtString*, the diagnostic report of the raising frame
//   12 FExceptionClass  RtString*, set by the package's constructor
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

struct qob_exception {
    ClassDef* FClassInfo;
    RtString* FMessage;
    RtString* FStackTrace;
    RtString* FExceptionClass;
};
static_assert(sizeof(qob_exception) == 16 && offsetof(qob_exception, FMessage) == 4 &&
              offsetof(qob_exception, FStackTrace) == 8 && offsetof(qob_exception, FExceptionClass) == 12);

// Makes a runtime exception (no constructor runs) holding `text` as its
// message: a block of the Exception class's size (at least the four fields
// above) whose string fields are fresh, FClassInfo = the Exception class.
qob_exception* make_runtime_exception(const char16_t* text, size_t n);

// Makes a runtime exception and throws it. Every native error path of the
// runtime leaves through one of these.
[[noreturn]] void raise_script_error(const char16_t* text);
[[noreturn]] void raise_script_error(const char16_t* text, size_t n);
[[noreturn]] void raise_script_error(const std::u16string& text);
// Narrow text (ASCII names from the package) appended to a wide prefix.
[[noreturn]] void raise_script_error(const char16_t* prefix, const char* name);
// "Null pointer access.": the one error for an address in the null page.
[[noreturn]] void null_pointer_access();

// Stores the diagnostic report of `frame` at `failing`, "\r\nException
// Message;\r\n" and the message into the exception's FStackTrace.
void build_stack_trace(CallFrame* frame, Instruction* failing, void* exception);

// The uncaught-exception report: method report, "\r\nException Message;\r\n",
// the message and "\r\n", shown as the fatal runtime error (code 10) when
// error reporting is on. Never raises.
void report_uncaught(void* exception, Instruction* failing, CallFrame* frame);

// Text of the exception's FMessage ("" when it has none).
std::u16string exception_message(const void* exception);

}  // namespace qob
