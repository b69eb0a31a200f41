#pragma once

#include <QString>

// The user's text of an error type, in the interface language (translation context
// "ErrorReportTranslation"; the source texts live in the error-type table).
class ErrorReportTranslation
{
public:
    // Empty for a type without a text.
    static QString get(int aType);
};
