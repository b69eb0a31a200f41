/*
 * Prepares each upload test. SetUp checks the temporary home and points ExportHelper at it,
 * shortens the uploaders' tunables, starts the local server and sends the activity-upload service
 * to its /upload path. It then opens a store and fills in the preferences that carry the token.
 * Tests put files in through add and script the server with accepted and processing. TearDown
 * restores the tunables and clears the home path.
 */
#pragma once

// What the upload tests share: a home folder of their own with a store in it, the activity
// service played by the local server, a watch, and the service's JSON answers.

#include "Outbound/Road/ExportHelper.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "TarrowExport/ExportRequestBramble.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/LocalHttpServer.h"

#include <QDirIterator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace UploadTest
{
// Cap on every wait for a signal or request. It is far longer than the five-second timeouts that
// resetTunables sets, so a test fails instead of hanging.
constexpr int PATIENCE_MS = 15000;
const QString MUID = QStringLiteral("QL0001");
const QString TOKEN = QStringLiteral("secret-token-4711");

// The service's answers.
inline QByteArray accepted(const QStringList& aFileIds, const QByteArray& aExports = "[]")
{
    // Joins one accepted entry per id with commas, so an empty list gives "files":[]. aExports
    // goes in as it is, so it must already be JSON.
    QByteArray files;
    for (const QString& id : aFileIds)
    {
        if (!files.isEmpty())
            files += ',';
        files += R"({"file_id":")" + id.toUtf8() + R"(","status":"accepted","exports":)" + aExports + "}";
    }
    return R"({"status":"done","files":[)" + files + "]}";
}

inline QByteArray processing(const QByteArray& aPollUrl)
{
    return R"({"status":"processing","poll_url":")" + aPollUrl + R"("})";
}

// Every file below a folder, hidden ones included.
inline QStringList filesBelow(const QString& aFolder)
{
    QStringList files;
    // Hidden and System widen the listing beyond ordinary files, and sorting keeps the result
    // independent of the order the directory is walked in.
    QDirIterator it(aFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Same tunables for every test: short waits, no sends again unless a test asks.
inline void resetTunables()
{
    UploadFilesRequest::setPollGaps({1, 1, 1});
    UploadFilesRequest::setTimeoutSeconds(5);
    // No resends: a failed send ends in a single POST unless a test raises these.
    UploadFilesRequest::setRetryCount(0);
    UploadFilesRequest::setNumRecoverRetries(0);
    ExportRequestBramble::setPollGaps({1, 1, 1});
    ExportRequestBramble::setTimeoutSeconds(5);
    ExportRequestBramble::setNumRecoverRetries(0);
}

class UploadFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        resetTunables();
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        configService.setServiceUrl(QLatin1String(CSKey::activity_upload), server.url(QStringLiteral("/upload")));
        configService.setConfigured(true);
        store = std::make_unique<PendingUploadsStore>(ExportHelper::getBaseDir());
        preferences.watchName = QStringLiteral("Runner");
        preferences.stridelyEnabled = true;
        preferences.stridelyToken = TOKEN;
    }

    void TearDown() override
    {
        // Run again here because the setters are static and would otherwise carry one test's
        // changes into the next.
        resetTunables();
        ExportHelper::setHomePath(QString());
    }

    unsigned long add(const QString& aFileId, const QByteArray& aContents, const QString& aMUID = MUID)
    {
        const unsigned long key = store->addFile(PendingUploadsStore::File(aMUID, aFileId, aContents));
        EXPECT_NE(key, 0u);
        return key;
    }

    QTemporaryDir home;
    LocalHttpServer server;
    ConfigService configService;
    std::unique_ptr<PendingUploadsStore> store;
    FitnessDeviceInfo device{MUID.toStdWString()};
    PreferenceData preferences;
};
}
