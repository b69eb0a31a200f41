/*
 * Builds and reads network error reports in one fixed form, and strips secrets from Qt's error
 * texts.
 */
#include "TarrowCore/TarrowHelper.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

QString TarrowHelper::withoutSecrets(QString aText, const QUrl& aUrl)
{
    // With no address there is nothing to strip, so the text is returned unchanged.
    if (aUrl.isEmpty())
        return aText;
    const QUrl::FormattingOptions safe = QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment;
    const QString replacement = aUrl.toString(safe);
    for (const QString& form : {aUrl.toString(), aUrl.toString(QUrl::FullyEncoded),
                                aUrl.toDisplayString()})
    {
        if (!form.isEmpty())
            aText.replace(form, replacement);
    }
    return aText;
}

QString TarrowHelper::formatErrorReport(int aErrorCode, int aHttpStatus, const QString& aText)
{
    // isAuthenicationErrorReport parses this exact form, so the two must change together.
    return QStringLiteral("Network error %1 (HTTP %2): %3")
        .arg(QString::number(aErrorCode), QString::number(aHttpStatus), aText);
}

QString TarrowHelper::getErrorReport(QNetworkReply* aReply)
{
    if (aReply == nullptr)
        return formatErrorReport(QNetworkReply::UnknownNetworkError, 0, QStringLiteral("No reply"));
    const int status = aReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return formatErrorReport(aReply->error(), status, withoutSecrets(aReply->errorString(), aReply->url()));
}

bool TarrowHelper::isAuthenicationErrorReport(QString aReport)
{
    static const QRegularExpression form(QStringLiteral("^Network error (\\d+) \\(HTTP (\\d+)\\):"));
    const QRegularExpressionMatch match = form.match(aReport);
    // Any text not in this form counts as no authentication failure.
    if (!match.hasMatch())
        return false;
    const int code = match.captured(1).toInt();
    const int status = match.captured(2).toInt();
    // Either part suffices: "Network error 299 (HTTP 401): …" is true because of the status.
    return code == QNetworkReply::AuthenticationRequiredError || status == 401;
}
