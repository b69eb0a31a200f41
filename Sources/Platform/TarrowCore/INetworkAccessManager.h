#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

class INetworkReply;
class QHttpMultiPart;

// Starts requests; each call returns a new reply owned by the caller (deleteLater when read).
// Redirects are never followed and TLS errors are never ignored.
class INetworkAccessManager : public QObject
{
    Q_OBJECT
public:
    explicit INetworkAccessManager(QObject* aParent = nullptr);
    ~INetworkAccessManager() override;

    virtual INetworkReply* get(const QNetworkRequest& aRequest) = 0;
    // The caller keeps the multipart body alive until the reply finishes (usually by
    // making the reply its parent).
    virtual INetworkReply* post(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) = 0;
    virtual INetworkReply* post(const QNetworkRequest& aRequest, const QByteArray& aData) = 0;
    virtual INetworkReply* put(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) = 0;
    virtual INetworkReply* put(const QNetworkRequest& aRequest, const QByteArray& aData) = 0;
    virtual INetworkReply* deleteResource(const QNetworkRequest& aRequest) = 0;
};
