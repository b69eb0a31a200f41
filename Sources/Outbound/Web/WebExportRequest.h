#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QUrl>

class IExporterConfig;
class INetworkAccessManager;
class INetworkReply;
class QHttpMultiPart;

// The frame of the web requests that send over the network themselves: the preferences, the
// configuration and the network, every request sent with the configured network time-out, and
// the reports of a reply's failures. A failed reply is
// reported as exportError(replyError, "Reply error = <report>"), TLS errors as
// exportError(sslError, "SSL errors:<code> <text>..."); the request goes on to report its own
// outcome from the reply's finished signal.
class WebExportRequest : public IExportRequest
{
    Q_OBJECT
public:
    struct ErrorTypes
    {
        int replyError;  // ExportErrorType::<Service>Reply
        int sslError;  // ExportErrorType::<Service>Ssl
    };

    ~WebExportRequest() override;

protected:
    // Services are not owned and must outlive the request.
    WebExportRequest(const ErrorTypes& errorTypes, const PreferenceData& preferences, const IExporterConfig* config,
                     INetworkAccessManager* network, QObject* parent);

    // Send over the network with the configured network time-out (ExportHelper::
    // applyNetworkTimeout); null without a network. The caller owns the reply. An address that
    // SecretAddressRule refuses is not connected to: the reply is a RefusedReply, which fails as
    // the service's reply error (a multipart body becomes its child).
    INetworkReply* get(QNetworkRequest request);
    INetworkReply* post(QNetworkRequest request, const QByteArray& body);
    INetworkReply* post(QNetworkRequest request, QHttpMultiPart* body);
    bool hasNetwork() const;
    // Reports the reply's failures as above.
    void watchReplyErrors(INetworkReply* reply);

    // Whether a failed reply is reported here; a service that explains failures in the body
    // reports them from its finished handler instead.
    virtual bool reportsReplyError(QNetworkReply::NetworkError error) const;
    // Before a failure is reported: a request that waits on a timer stops it.
    virtual void replyFailed() {}

    PreferenceData mPreferences;
    const IExporterConfig* mConfig;

private slots:
    void onReplyError(QNetworkReply::NetworkError error);
    void onSslErrors(QList<QSslError> errors);

private:
    // A RefusedReply when the rule for secrets refuses the address; null when it may be sent.
    INetworkReply* refuse(const QUrl& url, const char* where);

    INetworkAccessManager* mNetwork;
    const ErrorTypes mErrorTypes;
};
