#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class KQOAuthRequest;

// What an export request needs of OAuth 1.0a: send one signed request and hear its reply body.
// requestReady comes once per executeRequest unless the request's own time-out fired first;
// lastError() is 0 exactly when the request succeeded. Keep the order of the operations.
class IOAuthManager : public QObject
{
    Q_OBJECT
public:
    explicit IOAuthManager(QObject* parent = nullptr);
    ~IOAuthManager() override;

    virtual void executeRequest(KQOAuthRequest* request) = 0;
    virtual int lastError() const = 0;
    virtual QString lastErrorString() const = 0;
    // HTTP status of the last reply; 0 when no HTTP answer came.
    virtual int httpStatus() const = 0;

signals:
    void requestReady(QByteArray reply);
};
