#pragma once

#include "TarrowCore/INetworkAccessManager.h"

class QNetworkAccessManagerWrapper;

// The network access of an exporter's thread. Every reply it hands out is its child until the
// caller gives the reply another parent: some export requests leave their reply unowned until it
// finishes, and a request released in the middle of an export would leave the reply behind,
// outliving the Qt manager that made it. Here such replies go with the access, before the manager.
class ExportNetworkAccess : public INetworkAccessManager
{
    Q_OBJECT
public:
    explicit ExportNetworkAccess(QObject* aParent = nullptr);
    ~ExportNetworkAccess() override;

    INetworkReply* get(const QNetworkRequest& aRequest) override;
    INetworkReply* post(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) override;
    INetworkReply* post(const QNetworkRequest& aRequest, const QByteArray& aData) override;
    INetworkReply* put(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) override;
    INetworkReply* put(const QNetworkRequest& aRequest, const QByteArray& aData) override;
    INetworkReply* deleteResource(const QNetworkRequest& aRequest) override;

private:
    INetworkReply* own(INetworkReply* aReply);

    QNetworkAccessManagerWrapper* iInner;
};
