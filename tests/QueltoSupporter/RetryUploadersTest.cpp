// Retry uploaders: one per watch with files waiting or connected, made once the configuration is
// known and handed to the watch's window; and the watches' preferences that the controller keeps.
#include "WatchControllerFixture.h"

#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/RetryUploader.h"

#include <QTemporaryDir>

namespace
{
// GAMMA is only ever stored, never connected, so it shows that uploaders are made for watches that
// only have waiting files.
const SessionID ALPHA(L"MUIDALPHA");
const SessionID BETA(L"MUIDBETA");
const SessionID GAMMA(L"MUIDGAMMA");

class RetryUploadersTest : public WatchControllerTest
{
protected:
    void storeFileOf(const SessionID& aID)
    {
        PendingUploadsStore* store = pendingUploads();
        // The returned id must be non-zero; zero is treated as the store failing to add the file.
        ASSERT_NE(store->addFile(PendingUploadsStore::File(muidOf(aID), QStringLiteral("0x00910001"), "activity")), 0ul);
    }
    // The MUID as a QString, as stored with pending files and as returned by getMUID().
    static QString muidOf(const SessionID& aID) { return QString::fromStdWString(aID.getUniqueWString()); }
    RetryUploader* uploaderOf(const SessionID& aID)
    {
        // value() yields a default KeptWatch for an unknown id, so its uploader field comes from
        // that default.
        return MainWindowTestAccess::keptWatches(*controller).value(aID).iRetryUploader;
    }
    int uploaderCount()
    {
        int count = 0;
        // Counts only kept watches that already hold an uploader.
        for (const KeptWatch& kept : MainWindowTestAccess::keptWatches(*controller))
            count += kept.iRetryUploader != nullptr ? 1 : 0;
        return count;
    }
    // The watch name of the preferences kept for the watch, empty when none are.
    QString keptWatchName(const SessionID& aID)
    {
        // value_or gives an empty PreferenceData when no preferences are kept, so the name reads
        // as empty.
        return MainWindowTestAccess::watches(*controller)
            .value(aID)
            .iPreferenceData.value_or(PreferenceData())
            .watchName;
    }
    // The windows that were handed their watch's uploader (or none), by MUID.
    static QStringList handedOver(const LogCapture& aLog) { return aLog.texts(QStringLiteral("WatchMainWindow::setRetryUploader")); }
};
}

TEST_F(RetryUploadersTest, EveryStoredWatchAndEveryConnectedOneGetsOneOnceConfigured)
{
    for (const SessionID& id : {ALPHA, BETA, GAMMA})
        storeFileOf(id);
    LogCapture log;
    // Beta arrives before the configuration is known, so creation is deferred. Its window is still
    // handed an uploader, and none exists yet.
    arrive(BETA);
    // Before the configuration the window is handed no uploader.
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::checkCreateRetryUploader"),
                             QStringLiteral("MUIDBETA: Will create RetryUploader once configured")));
    EXPECT_EQ(handedOver(log), QStringList({QStringLiteral("MUIDBETA")}));
    EXPECT_EQ(uploaderCount(), 0);

    configure();
    // The configuration reply creates an uploader for every stored watch and for Beta, which is
    // connected: three in all.
    controller->onConfigServiceReply(true);
    EXPECT_EQ(uploaderCount(), 3);
    for (const SessionID& id : {ALPHA, BETA, GAMMA})
    {
        ASSERT_NE(uploaderOf(id), nullptr);
        EXPECT_EQ(uploaderOf(id)->getMUID(), muidOf(id));
        EXPECT_EQ(uploaderOf(id)->parent(), controller);
    }
    // Store order first, each watch once.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::checkCreateRetryUploader")).mid(1),
              QStringList({QStringLiteral("MUIDALPHA: Create RetryUploader"), QStringLiteral("MUIDBETA: Create RetryUploader"),
                           QStringLiteral("MUIDGAMMA: Create RetryUploader")}));
    // The connected watch's window gets the new one.
    EXPECT_EQ(handedOver(log), QStringList({QStringLiteral("MUIDBETA"), QStringLiteral("MUIDBETA")}));
}

// The uploader is kept across disconnects. A later arrival reuses it, and creating uploaders again
// adds none.
TEST_F(RetryUploadersTest, AWatchBackAgainGetsTheSameUploader)
{
    configure();
    arrive(ALPHA);
    RetryUploader* first = uploaderOf(ALPHA);
    ASSERT_NE(first, nullptr);
    controller->onSessionDisconnected(ALPHA);
    LogCapture log;
    arrive(ALPHA);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::checkCreateRetryUploader"),
                             QStringLiteral("MUIDALPHA: Already have RetryUploader")));
    EXPECT_EQ(uploaderOf(ALPHA), first);
    EXPECT_EQ(handedOver(log), QStringList({QStringLiteral("MUIDALPHA")}));
    MainWindowTestAccess::createRetryUploaders(*controller);
    EXPECT_EQ(uploaderCount(), 1);
}

TEST_F(RetryUploadersTest, TheGapsComeFromThePreferencesEachTimeAndMayBeNone)
{
    configure();
    arrive(ALPHA);
    ASSERT_NE(uploaderOf(ALPHA), nullptr);
    EXPECT_TRUE(uploaderOf(ALPHA)->getGaps().isEmpty());

    // In "30,x,0,600", the non-number and the zero are dropped, leaving {30, 600}.
    folders.write(QStringLiteral("prefs.ini"), "[Environment]\nRetryUploadMinGaps=30,x,0,600\n");
    TarrowIni::Reload();
    // Beta's uploader is made after the reload, so it reads the new gaps while Alpha's keeps its
    // empty list.
    arrive(BETA);
    ASSERT_NE(uploaderOf(BETA), nullptr);
    EXPECT_EQ(uploaderOf(BETA)->getGaps(), QList<int>({30, 600}));
}

TEST_F(RetryUploadersTest, PreferencesFilesReplaceTheKeptOnesUnlessEmpty)
{
    LogCapture log;
    controller->onUpdatePrefsData(ALPHA, preferencesNamed(QStringLiteral("Alpha")));
    EXPECT_EQ(keptWatchName(ALPHA), QStringLiteral("Alpha"));
    // Empty preferences data is logged as NULL and ignored, so the kept name stays "Alpha".
    controller->onUpdatePrefsData(ALPHA, QByteArray());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onUpdatePrefsData"), QStringLiteral("Got a NULL preference")));
    EXPECT_EQ(keptWatchName(ALPHA), QStringLiteral("Alpha"));
    // A file that does not parse still replaces them.
    controller->onUpdatePrefsData(ALPHA, "not a preferences file");
    // Text that does not parse still replaces the kept preferences with ones whose watch name is
    // empty.
    ASSERT_TRUE(MainWindowTestAccess::watches(*controller).value(ALPHA).iPreferenceData.has_value());
    EXPECT_TRUE(keptWatchName(ALPHA).isEmpty());
}

TEST_F(RetryUploadersTest, NewPreferencesFromAWindowReachTheRetryExporterOnlyWhenThereIsOne)
{
    // With no RetryExporter, the call changes nothing, and the watch is not treated as connected.
    ASSERT_EQ(MainWindowTestAccess::retryExporter(*controller), nullptr);
    controller->onUpdateRetryExporterPrefsData(ALPHA, QStringLiteral("0x00F20000"), preferencesNamed(QStringLiteral("Alpha")));
    EXPECT_FALSE(connected(ALPHA));

    QTemporaryDir retryFolder;
    // The exporter is parented to the controller, which deletes it.
    auto* exporter = new RetryExporter(retryFolder.path(), {60}, controller);
    MainWindowTestAccess::retryExporter(*controller) = exporter;
    controller->onUpdateRetryExporterPrefsData(ALPHA, QStringLiteral("0x00F20000"), preferencesNamed(QStringLiteral("Alpha")));
    // An empty device stands for a watch the controller has no description of.
    ASSERT_TRUE(MainWindowTestAccess::watches(*controller).value(ALPHA).iDeviceInfo.has_value());
    EXPECT_TRUE(deviceInfo(ALPHA).getMUID().empty());
}
