#pragma once

#include <array>

// What the watch window does with a report of the error channel (ErrorSignaller), by error type.
struct ErrorReportTypeInfo
{
    // The window leaves its work for a problem page.
    bool fatal = false;
    // Sent as anonymous error data when the watch's owner allows it. Only types whose details
    // carry no reply body, token or personal data are.
    bool sendAnonymous = false;
    // Appended to the configuration's error-information address for the "Get more help" link.
    const char* helpSuffix = "";
    // Source text of ErrorReportTranslation::get; null for a type without one.
    const char* userText = nullptr;
};

// One past the highest error type that can reach a watch window.
constexpr int ERROR_REPORT_TYPE_COUNT = 114;

// Indexed by error type. A type without a record of its own holds the empty record: not fatal,
// not sent, the general help page, no text.
extern const std::array<ErrorReportTypeInfo, ERROR_REPORT_TYPE_COUNT> s_ErrorReportTypeInfos;

// The record of a type; the empty record for a type outside the table.
const ErrorReportTypeInfo& errorReportTypeInfo(int aType);
