#pragma once

#include <QByteArray>
#include <QString>

class INetworkRequest;
class SessionHandler;

// Sends watch files (logs, crash reports, diagnostics, activities) to the maker's anonymous
// upload, named by the watch, the file and this program; only for beta users and users who
// share anonymous data.
class WatchFileUpload
{
public:
    explicit WatchFileUpload(SessionHandler& owner);

    void send(const QString& fileId, const QByteArray& bytes);
    // The upload's request finished (SessionHandler::onSentToServer).
    void finished(INetworkRequest* request);

private:
    SessionHandler& m_owner;
};
