#pragma once

// What the manifest tests share: replies of the manifest service in its own JSON, files served
// under their MD5 sums, and a fixture with a local service and the records of one exchange.
#include "TarrowServices/ManifestServiceManager.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkRequest.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include "ErrorReports.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

// Texts in a failure read as text.
static inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << aText.toStdString(); }

namespace manifest
{
const int WAIT_MS = 30000;
const QString MUID = QStringLiteral("MANIFEST_1");

inline QByteArray md5Hex(const QByteArray& aBytes)
{
    return QCryptographicHash::hash(aBytes, QCryptographicHash::Md5).toHex();
}

inline QStringList repeated(const QString& aText, int aTimes)
{
    QStringList texts;
    for (int i = 0; i < aTimes; ++i)
        texts << aText;
    return texts;
}

// One entry of a reply's "files"; aId is the JSON text of the identifier.
inline QByteArray entry(const QByteArray& aId, const QByteArray& aAction, const QString& aUrl = QString())
{
    return "{\"fileIdentifier\":" + aId + ",\"action\":\"" + aAction + "\",\"url\":\"" + aUrl.toUtf8() + "\"}";
}

// A reply naming its manifest; without aEta no "etaSeconds", without aFiles no "files".
inline QByteArray reply(const QByteArray& aId, const QList<QByteArray>& aFiles = {}, const QByteArray& aEta = {})
{
    QByteArray text = "{\"manifestId\":\"" + aId + '"';
    if (!aEta.isEmpty())
        text += ",\"etaSeconds\":" + aEta;
    if (!aFiles.isEmpty())
    {
        QByteArray files;
        for (const QByteArray& file : aFiles)
            files += (files.isEmpty() ? "" : ",") + file;
        text += ",\"files\":[" + files + ']';
    }
    return text + '}';
}

// Offers aContents once under its MD5 sum; the address to list.
inline QString serve(LocalHttpServer& aServer, const QByteArray& aContents)
{
    const QByteArray path = "/files/" + md5Hex(aContents);
    aServer.enqueueFor(path, LocalHttpServer::Reply::ok(aContents, "application/octet-stream"));
    return aServer.url(QString::fromLatin1(path));
}

// Everything one manager reported.
struct Record
{
    QList<bool> processed;
    QStringList uploadErrors;
    QStringList downloadErrors;
    QList<int> progress;

    void attach(ManifestServiceManager* aManager)
    {
        QObject::connect(aManager, &ManifestServiceManager::manifestProcessed, aManager,
                         [this](SessionID, bool ok) { processed << ok; });
        QObject::connect(aManager, &ManifestServiceManager::uploadError, aManager,
                         [this](SessionID, QString error) { uploadErrors << error; });
        QObject::connect(aManager, &ManifestServiceManager::downloadError, aManager,
                         [this](SessionID, QString error) { downloadErrors << error; });
        QObject::connect(aManager, &ManifestServiceManager::manifestProgress, aManager,
                         [this](SessionID, int files) { progress << files; });
    }
};

// No request left and no poll waiting: nothing can follow any more.
inline bool settled(const ManifestServiceManager& aManager)
{
    if (!aManager.findChildren<INetworkRequest*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        return false;
    for (const QTimer* timer : aManager.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
    {
        if (timer->isActive())
            return false;
    }
    return true;
}

// Runs the exchange to its end: one result, then nothing left that could give another.
inline void waitForTheEnd(const ManifestServiceManager& aManager, const Record& aRecord)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aRecord.processed.isEmpty() && settled(aManager); }, WAIT_MS));
    EXPECT_EQ(aRecord.processed.size(), 1);
    EXPECT_FALSE(aManager.isUploadActive());
}

class ExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        config.setMUID(MUID);
    }

    void TearDown() override
    {
        ManifestServiceManager::setTimeoutSeconds(300);
        ManifestServiceManager::setPollGapSeconds(30);
        ManifestServiceManager::setNumNetworkRetries(3);
        ManifestServiceManager::setMaxActiveDownloads(5);
    }

    // A silent server is given up after a second, and not asked again.
    static void giveUpQuickly()
    {
        ManifestServiceManager::setTimeoutSeconds(1);
        ManifestServiceManager::setNumNetworkRetries(0);
    }

    QList<LocalHttpServer::Request> requestsTo(const QByteArray& aPath) const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request& request : server.requests())
        {
            if (request.path == aPath)
                found << request;
        }
        return found;
    }

    // The lines logged under a place since the given count of them.
    QStringList logged(const char* aWhere, int aFrom = 0) const
    {
        return log.texts(QString::fromLatin1(aWhere)).mid(aFrom);
    }

    LocalHttpServer server;
    ConfigService config;
    ErrorReports errors;
    LogCapture log;
};
}
