#pragma once

#include "TarrowCore/ConfigService.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class DownloadRequest;

// Downloads each (address, file) pair in turn and saves the body to its file, which appears whole
// or not at all (written beside it, then renamed). Only a 2xx answer is saved; a redirect is not
// followed and fails its pair. Starts itself; emits saveDone once, from the
// event loop, with one result per pair in the given order. The caller releases it (deleteLater).
class DownloadAndSaverRequest : public QObject
{
    Q_OBJECT
public:
    struct Req
    {
        QString url;
        QString file;
    };
    struct Result
    {
        bool ok = false;
        QString file;
        QString error;
    };
    using Results = QList<Result>;

    DownloadAndSaverRequest(const ConfigService* aConfigService, const QList<Req>& aRequests,
                            QObject* aParent = nullptr);
    ~DownloadAndSaverRequest() override;

    // Time-out of each download in seconds; below 1 gives the default of 60.
    static void setTimeoutSecs(int aSeconds);
    static int getTimeoutSecs();

signals:
    void saveDone(const DownloadAndSaverRequest::Results& aResults);

private slots:
    void onNext();
    void onReply(bool aOk);

private:
    QPointer<const ConfigService> iConfigService;
    QList<Req> iRequests;
    Results iResults;
    DownloadRequest* iCurrent = nullptr;

    static int sTimeoutSecs;
};

Q_DECLARE_METATYPE(DownloadAndSaverRequest::Results)
