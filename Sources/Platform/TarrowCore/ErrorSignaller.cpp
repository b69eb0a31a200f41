#include "TarrowCore/ErrorSignaller.h"

#include "TarrowBase/Logger.h"

ErrorSignaller* ErrorSignaller::instance()
{
    // Built once even when two threads ask first; lives until the process ends.
    static ErrorSignaller signaller;
    return &signaller;
}

ErrorSignaller::ErrorSignaller() = default;
ErrorSignaller::~ErrorSignaller() = default;

void ErrorSignaller::report(const QString& aMUID, int aType, const QString& aInfo)
{
    Logger::LogError(static_cast<unsigned int>(aType), "ErrorSignaller::report",
                     QStringLiteral("%1 type %2: %3").arg(aMUID).arg(aType).arg(aInfo));
    emit errorReport(aMUID, aType, aInfo);
}
