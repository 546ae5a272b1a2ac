// The system records that scripts read through Global.System: CSystem inside
// the Runtime, and the process-wide CSystemFormats and CSystemEnvironment.
// Fields are aligned to their own width and doubles to 8, as script structs are.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/rt_string.h"

namespace qob {

// CSystemFormats
//   0 CurrencyFormat e | 1 NegCurrencyFormat e | 2 CurrencyDecimals e
//   4 ThousandSeparator c | 6 DecimalSeparator c | 8 TimeSeparator c | 10 DateSeparator c
//   12 CurrencyString | 16 ShortDateFormat | 20 LongDateFormat | 24 TimeAmString
//   28 TimePmString | 32 ShortTimeFormat | 36 LongTimeFormat | 40 ShortDateTimeFormat   (44)
struct CSystemFormats {
    uint8_t CurrencyFormat;
    uint8_t NegCurrencyFormat;
    uint8_t CurrencyDecimals;
    char16_t ThousandSeparator;
    char16_t DecimalSeparator;
    char16_t TimeSeparator;
    char16_t DateSeparator;
    RtString* CurrencyString;
    RtString* ShortDateFormat;
    RtString* LongDateFormat;
    RtString* TimeAmString;
    RtString* TimePmString;
    RtString* ShortTimeFormat;
    RtString* LongTimeFormat;
    RtString* ShortDateTimeFormat;
};
static_assert(sizeof(CSystemFormats) == 44 && offsetof(CSystemFormats, ThousandSeparator) == 4 &&
              offsetof(CSystemFormats, DateSeparator) == 10 && offsetof(CSystemFormats, CurrencyString) == 12 &&
              offsetof(CSystemFormats, ShortDateTimeFormat) == 40);

// CSystemEnvironment
//   0 Is64Bit b | 4 MajorVersion | 8 MinorVersion | 12 BuildNumber | 16 ServicePackMajor | 20 ServicePackMinor   (24)
struct CSystemEnvironment {
    uint8_t Is64Bit;
    int32_t MajorVersion;
    int32_t MinorVersion;
    int32_t BuildNumber;
    int32_t ServicePackMajor;
    int32_t ServicePackMinor;
};
static_assert(sizeof(CSystemEnvironment) == 24 && offsetof(CSystemEnvironment, MajorVersion) == 4 &&
              offsetof(CSystemEnvironment, ServicePackMinor) == 20);

// CSystem
//   0 ErrorReporting b | 1 ExeMode b | 2 DebugMode b | 3 IsLibrary b
//   4 ProjectName s | 8 ProjectTitle s | 12 ProjectCompany s | 16 ProjectVersion s
//   24 ProjectDate d | 32 ExeName s | 36 FileName s | 40 CmdLine s | 44 CmdShow i
//   48 LoadingTime i | 56 Date d | 64 Version s | 68 Formats p | 72 Environment p   (80)
struct CSystem {
    uint8_t ErrorReporting;
    uint8_t ExeMode;
    uint8_t DebugMode;
    uint8_t IsLibrary;
    RtString* ProjectName;
    RtString* ProjectTitle;
    RtString* ProjectCompany;
    RtString* ProjectVersion;
    alignas(8) double ProjectDate;
    RtString* ExeName;
    RtString* FileName;
    RtString* CmdLine;
    int32_t CmdShow;
    int32_t LoadingTime;
    alignas(8) double Date;
    RtString* Version;
    CSystemFormats* Formats;
    CSystemEnvironment* Environment;
};
static_assert(sizeof(CSystem) == 80 && offsetof(CSystem, ProjectName) == 4 && offsetof(CSystem, ProjectVersion) == 16 &&
              offsetof(CSystem, ProjectDate) == 24 && offsetof(CSystem, ExeName) == 32 &&
              offsetof(CSystem, CmdLine) == 40 && offsetof(CSystem, CmdShow) == 44 &&
              offsetof(CSystem, LoadingTime) == 48 && offsetof(CSystem, Date) == 56 && offsetof(CSystem, Version) == 64 &&
              offsetof(CSystem, Formats) == 68 && offsetof(CSystem, Environment) == 72);

}  // namespace qob
