#pragma once

// A watch window whose watch is an emulated one behind the session manager, configured by a
// configuration service on this computer that names the activity service there too.
#include "WatchWindowFixture.h"

#include "Portwatch/DeviceDetails.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "support/EmulatedWatchFolder.h"
#include "support/TetherSignalRelay.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace
{
const QString EMULATED = QStringLiteral("SYSTEST_WINDOW");

// The window's watch served by the session manager from an emulated watch folder.
class EmulatedWatchWindow : public WatchWindowOnServer
{
protected:
    void SetUp() override
    {
        watchId = SessionID(EMULATED.toStdWString());
        WatchWindowOnServer::SetUp();
        ASSERT_TRUE(watches.isValid());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
    }

    void TearDown() override
    {
        WatchWindowOnServer::TearDown();
        delete relay;
    }

    // Plugs the watch in and, as the content hub does once the watch is configured, has its files
    // listed; waits for the listing (and the reads, when it has some to read).
    FitnessDeviceInfo plugInAndList(bool aWaitForReads = false)
    {
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
        QSignalSpy read(relay, &TetherSignalRelay::sessionFilesRead);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(EMULATED.toStdWString(), 0x1390, 0x7474, 0)));
        EXPECT_TRUE(waitFor([&]() { return info.count() == 1; }));
        tether->onReadFiles(watchId);
        EXPECT_TRUE(waitFor([&]() { return listed.count() == 1 && (!aWaitForReads || read.count() == 1); }));
        return info.isEmpty() ? FitnessDeviceInfo() : info.first().at(1).value<FitnessDeviceInfo>();
    }

    EmulatedWatchFolder watches;
    TetherSignalRelay* relay = nullptr;
};

class WatchWindowOnEmulatedWatch : public EmulatedWatchWindow
{
protected:
    void SetUp() override
    {
        EmulatedWatchWindow::SetUp();
        if (HasFatalFailure())
            return;
        // What became of each deletion the watch was asked for: done, or refused for a file that
        // the session did not list.
        QObject::connect(relay, &TetherSignalRelay::sessionDeletedFile,
                         [this](const SessionID&, const QString& aFileId) { deletions << aFileId; });
        QObject::connect(relay, &TetherSignalRelay::sessionError, [this](const SessionError& aError) {
            if (!aError.getFileID().isEmpty())
                deletions << aError.getFileID();
        });
        budget = SystemConfig::GetLifeQUploadBudget();
    }

    void TearDown() override
    {
        SystemConfig::SetLifeQUploadBudget(budget);
        SystemConfig::UpdateResetLifeQUploadTotal();
        SystemConfig::SetStepFileLogDir(QString());
        QueuedTarrowExporter::setExporterValues(ExporterConfig::Values());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        EmulatedWatchWindow::TearDown();
    }

    QString muid() const { return EMULATED; }

    // The session deletes only files of its listing: the watch holds what a test deletes before
    // it is plugged in.
    void plugIn()
    {
        watches.addWatch(EMULATED, static_cast<int>(PLAIN_WATCH));
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(EMULATED.toStdWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor([&]() { return info.count() == 1; }));
        device = info.first().at(1).value<FitnessDeviceInfo>();
    }

    // The configuration names the activity service on this computer and the road of activities.
    bool configureFor(const QByteArray& aRoad, const PreferenceData& aPreferences,
                      const QByteArray& aMoreServices = QByteArray())
    {
        server.setDefaultReply(LocalHttpServer::Reply::json(
            R"({"environment": "prod", "program": "release", "services": {"activity_upload": ")"
            + server.url(QStringLiteral("/upload")).toUtf8() + '"' + aMoreServices
            + R"(}, "values": {"use_new_workout_upload": )" + aRoad + "}}"));
        return configure(device, aPreferences);
    }

    // Waits until the watch's earlier file tasks are done: a deletion asked for now is answered
    // after them.
    void settleWatch(const QString& aSentinel)
    {
        tether->onDeleteFile(watchId, aSentinel);
        EXPECT_TRUE(waitFor([&]() { return deletions.contains(aSentinel); }));
    }

    // Posts of watch files to the activity service; the usage data that goes there too is not one.
    int uploads() const
    {
        int count = 0;
        for (const LocalHttpServer::Request& request : server.requests())
        {
            const bool usageData = request.body.contains("form-data;name=\"preferencesFile\"");
            count += request.path.startsWith("/upload") && !usageData ? 1 : 0;
        }
        return count;
    }

    // Root writes anywhere: a store whose folder is a plain file cannot take a file.
    static void breakFolder(const QString& aFolder, bool aBroken)
    {
        if (aBroken)
        {
            QDir(aFolder).removeRecursively();
            QFile plain(aFolder);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        else
        {
            QFile::remove(aFolder);
            ASSERT_TRUE(QDir().mkpath(aFolder));
        }
    }

    QString keptFolder() const
    {
        return QFileInfo(store->getStorageDir()).path() + QStringLiteral("/.exportroad/.pending");
    }

    int keptActivities() const
    {
        return QDir(keptFolder()).entryList({QStringLiteral("*.upload")}, QDir::Files).size();
    }

    FitnessDeviceInfo device;  // as the watch describes itself
    QStringList deletions;     // file ids whose deletion the watch answered
    qint64 budget = 0;
};

}
