#pragma once

#include <QString>

class QNetworkReply;
class QUrl;

// Texts about failed network operations, in one form so that the desktop can tell a failed
// sign-in from other failures: "Network error <code> (HTTP <status>): <text>".
class TarrowHelper
{
public:
    static QString getErrorReport(QNetworkReply* aReply);
    // aText with every quoted form of aUrl cut to scheme, host and path: tokens may ride in the
    // query, and Qt's error texts quote the whole address.
    static QString withoutSecrets(QString aText, const QUrl& aUrl);
    static QString formatErrorReport(int aErrorCode, int aHttpStatus, const QString& aText);
    // True for a report of a refused authentication (HTTP 401 or Qt's authentication errors).
    static bool isAuthenicationErrorReport(QString aReport);
};
