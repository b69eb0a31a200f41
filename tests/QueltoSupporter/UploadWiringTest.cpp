// What the program hands the upload library at start: the export values of the settings file
// reach every exporter, and a folder that an upload result opens reaches the desktop.
#include "ShellFolders.h"
#include "StartupSettings.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/UploadResultParser.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{
// Stands for the desktop's handler of a scheme.
class DesktopCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& aUrl) { opened << aUrl; }
};
}

TEST(UploadWiring, ExportValuesAndTheFolderOpenerReachTheUploadLibrary)
{
    ShellFolders folders;
    folders.useInThisProcess();
    folders.write(QStringLiteral("StridelyDesk.ini"), "[Exporter]\nDEMUrl=http://127.0.0.1:9/dem\n");
    StartupSettings::apply();
    EXPECT_EQ(QueuedTarrowExporter::getExporterValues().demUrl, QStringLiteral("http://127.0.0.1:9/dem"));

    DesktopCatcher desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    QTemporaryDir storeFolder;
    PendingUploadsStore store(storeFolder.path());
    PreferenceData preferences;
    preferences.watchName = QStringLiteral("Runner");
    ConfigService configService;
    UploadResultParser::Options options;
    options.lastResult = true;
    options.openFolder = true;
    auto* parser = new UploadResultParser(1, &store,
                                          QStringLiteral(R"({"status":"done","files":[{"file_id":"0x00910000","status":"accepted"}]})"),
                                          options, preferences, &configService);
    QSignalSpy parsed(parser, &UploadResultParser::resultParsed);
    ASSERT_TRUE(parsed.wait(5000));
    delete parser;
    // The desktop is asked from the event loop.
    for (int i = 0; i < 20 && desktop.opened.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.at(0), QUrl::fromLocalFile(ExportHelper::getBaseDir() + QStringLiteral("/Runner")));

    // Leave the process as the other tests expect it.
    UploadResultParser::setFolderOpener(nullptr);
    QueuedTarrowExporter::setExporterValues(ExporterConfig::Values());
}

#include "UploadWiringTest.moc"
