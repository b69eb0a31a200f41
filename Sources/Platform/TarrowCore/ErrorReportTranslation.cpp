/*
 * Looks up an error type's source text in the type table and translates it at call time, giving an
 * empty string when the type has no text.
 */
#include "TarrowCore/ErrorReportTranslation.h"

#include "TarrowCore/ErrorReportTypeInfo.h"

#include <QCoreApplication>

QString ErrorReportTranslation::get(int aType)
{
    const char* text = errorReportTypeInfo(aType).userText;
    return text != nullptr ? QCoreApplication::translate("ErrorReportTranslation", text) : QString();
}
