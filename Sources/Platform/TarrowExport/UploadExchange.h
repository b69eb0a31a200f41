#pragma once

#include "TarrowExport/UploadTunables.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class ConfigService;
class FitnessDeviceInfo;
class INetworkReply;
class QTimer;

// One upload of watch files to the maker's activity service (the configuration service's
// "activity_upload" address) and the wait for the service's verdict.
//
// The upload: an HTTP POST of a multipart/form-data body with the parts "muid" (the watch's
// MUID), "device" (FitnessDeviceInfo::serialize) and one part "file" per file, whose file name is
// the watch's file id (percent-encoded) and whose body is the file as the watch wrote it. The
// watch's token for the service goes in "Authorization: Bearer"; it is never logged.
//
// The answer, to the post and to every poll, is a JSON object:
//     {"status": "done" | "processing" | "failed",
//      "poll_url": "<where to ask again; relative or absolute>",      (with "processing")
//      "message": "<why it failed>",                                   (with "failed")
//      "files": [{"file_id": "0x00910001", "status": "accepted" | "<anything else>",
//                 "workout_url": "<web page of the activity>",
//                 "exports": [{"name": "<ExporterNames key>", "error": false, "result": "<link>"}]}]}
// "processing" is polled (GET) at the poll gaps, only at an address of the upload's own scheme,
// host and port. "done" ends the upload: a file counts as uploaded when its entry says
// "accepted". The post is sent again after a network failure, a time-out or an HTTP status of
// 500 or more, up to the retry count; a failed poll is asked again up to the recover count. TLS
// errors are never ignored and never retried. An upload address that SecretAddressRule refuses
// (plain http to another computer) ends the upload as UploadErrorType::Reply before any
// connection.
class UploadExchange : public QObject
{
    Q_OBJECT
public:
    struct Upload
    {
        QString fileId;
        QByteArray contents;
    };

    struct Outcome
    {
        int error = 0;         // UploadErrorType
        QString text;          // what went wrong; empty on success
        QString reply;         // the service's last answer, only on success (never empty then)
        QStringList accepted;  // file ids the service accepted, also when others were not
    };

    // Works on a copy of the configuration service with a network access of its own, so that
    // the caller's service may go while the upload runs.
    UploadExchange(const ConfigService* aConfigService, const UploadTunables::Values& aTunables,
                   QObject* aParent = nullptr);
    ~UploadExchange() override;

    // The outcome comes as finished(), from the event loop, never from inside start().
    void start(const QString& aMUID, const FitnessDeviceInfo& aDevice, const QString& aToken,
               const QList<Upload>& aUploads);

    // Posts sent and polls made so far.
    int getPosts() const;
    int getPolls() const;

signals:
    void finished(const UploadExchange::Outcome& aOutcome);

private:
    void post();
    void poll();
    void onReplyFinished();
    void postFailed(int aError, const QString& aText, int aStatus);
    void pollFailed(int aError, const QString& aText);
    void onDeadline();
    void handleAnswer(const QByteArray& aBody);
    void schedulePoll(int aSeconds);
    // The failure of an exchange as error number and text; false when nothing failed.
    bool failureOf(INetworkReply* aReply, int& aError, QString& aText) const;
    INetworkReply* send(bool aPost);
    INetworkReply* takeReply();
    void finish(int aError, const QString& aText, const QString& aReply = QString());

    ConfigService* iConfig = nullptr;
    UploadTunables::Values iTunables;
    QUrl iUrl;
    QUrl iPollUrl;
    QString iMUID;
    QByteArray iDevice;
    QString iToken;
    QList<Upload> iUploads;
    INetworkReply* iReply = nullptr;
    QTimer* iDeadline = nullptr;
    QTimer* iGap = nullptr;
    QStringList iAccepted;
    int iPosts = 0;
    int iPolls = 0;
    int iPollFailures = 0;
    bool iPolling = false;
    bool iTimedOut = false;
    bool iSslFailed = false;
    bool iDone = false;
};
