// The "Qob Runtime Error" report: a message box with an error code
// (core/error_codes.h) and a text, shown only while the reporting switch is
// on. The switch is the byte CSystem.ErrorReporting, which scripts set; the
// Runtime hands it in, so this channel, below everything that reports,
// knows nothing of the Runtime.
#pragma once
#include <cstdint>
#include <string>

#include "core/error_codes.h"

namespace qob {

// The reporting switch (null: reports are never shown in a box).
void set_reporting_switch(const uint8_t* on);

// Builds "\r\n[Qob Error]:Err <code>\r\n" + the code's line + text and shows it
// when error reporting is on. Never raises, never ends the process.
void show_runtime_error(int code, const char16_t* text);
void show_runtime_error(int code, const char* narrow_text);   // converted from the system code page

// A loading or linking report (printf-style over narrow arguments): goes to
// show_runtime_error and, whatever the reporting switch says, to standard
// error, so a failed load never passes silently for a user at a console.
void report_loading_error(int code, const char* format, ...);
// The same for a text already in UTF-16 (one that names a file: its name is
// shown as it is, whatever the ANSI code page can hold).
void report_loading_error_text(int code, const std::u16string& text);

// Silences the standard-error copy of loading reports (the fuzzer's load
// loop); the message boxes keep their own rule.
void set_quiet_reports(bool quiet);

// While the package text is still being inflated, the loading reports are
// held back: they go out when the text turns out sound, and are dropped when
// the text is damaged (which is then the one report).
void hold_loading_reports();
void release_loading_reports(bool emit);

// message_box with the caption "Qob Runtime Error", whatever ErrorReporting says.
void show_error_box(const char16_t* text);

}  // namespace qob
