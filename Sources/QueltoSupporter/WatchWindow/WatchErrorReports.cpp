/*
 * Maps each incoming error report to the type it is shown as. When the owner shares anonymous data
 * and the type allows it, the report is also emitted as an anonymous upload. Once a report says
 * the anonymous upload itself failed, a flag stops all further sending, and take then only maps
 * types.
 */
#include "WatchWindow/WatchErrorReports.h"

#include "WatchWindow/WatchPageRules.h"
#include "WatchWindow/WatchRecord.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ErrorReportTypeInfo.h"
#include "TarrowCore/Preferences.h"

namespace
{
const int ANONYMOUS_REPLY_ERROR = 41;
const int ANONYMOUS_SSL_ERROR = 42;
const char* const ANONYMOUS_ERROR_UPLOAD = "0x00DDBA11";
}

WatchErrorReports::WatchErrorReports(const WatchRecord& aWatch, QObject* aParent) : QObject(aParent), iWatch(aWatch) {}

bool WatchErrorReports::anonymousReportsStopped() const { return iStopAnonymousReports; }

int WatchErrorReports::take(int aErrorType, const QString& aDetails)
{
    // The type is adjusted first, so every check below, and the caller, works with the type as
    // shown.
    const int type = WatchPageRules::adjustedErrorType(aErrorType, iWatch.device.isGolfDevice(),
                                                       ExportHelper::isAuthenicationErrorReport(aDetails));
    // Even when sending has stopped, the caller still gets the adjusted type.
    if (iStopAnonymousReports)
        return type;
    // The failure report that stops the uploads is itself not sent.
    if (type == ANONYMOUS_REPLY_ERROR || type == ANONYMOUS_SSL_ERROR)
    {
        // The anonymous upload itself fails: sending more would only fail again.
        iStopAnonymousReports = true;
    }
    else if (iWatch.preferences && iWatch.preferences->GetSendAnonymousData()
             && errorReportTypeInfo(type).sendAnonymous)
    {
        Logger::LogInformation("WatchMainWindow::onErrorReport",
                               QStringLiteral("ERROR: %1 => send to anonymous").arg(type));
        // The content is the type, a colon and the details, as UTF-8. Type 17 with the details
        // "timeout" sends "17: timeout".
        emit sendAnonymousData(QLatin1String(ANONYMOUS_ERROR_UPLOAD),
                               (QString::number(type) + QStringLiteral(": ") + aDetails).toUtf8());
    }
    return type;
}
