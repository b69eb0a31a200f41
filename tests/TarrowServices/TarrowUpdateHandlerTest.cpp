// The program-update handler against a local update service: what each check ends in, the
// minimum the configuration demands, which installer addresses are downloaded into the downloads
// folder, and the installer's start through a recording desktop opener.
#include "TarrowServices/TarrowUpdateHandler.h"

#include "DesktopOpener/DesktopOpener.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowServices/TarrowUpdateChecker.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RecordingOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using Reply = LocalHttpServer::Reply;

const QString RUNNING = QStringLiteral("2.0.0");
const QByteArray DOC_PATH = "/software/update.xml";
const QByteArray INSTALLER_PATH = "/software/pkg/Setup.deb";
const QByteArray INSTALLER = "!<arch>\ndebian-binary   the installer's bytes";
const int WAIT_MS = 20000;

Reply updateDocument(const QByteArray& aVersion, const QByteArray& aInstaller = "pkg/Setup.deb")
{
    const QList<QByteArray> parts = aVersion.split('.');
    QByteArray children = "<Major>" + parts.value(0) + "</Major><Minor>" + parts.value(1) + "</Minor><Build>"
                          + parts.value(2) + "</Build>";
    if (!aInstaller.isNull())
        children += "<LINUXURL>" + aInstaller + "</LINUXURL>";
    return Reply::ok("<SoftwareUpdate><latestVersion>" + children + "</latestVersion></SoftwareUpdate>",
                     "application/xml");
}

class TarrowUpdateHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Every desktop folder is pointed at the temporary home, so the downloads folder the
        // handler saves into is home/Downloads, which downloads() names and each case can wipe.
        SystemConfig::SetDesktopFolders(home.path(), home.path(), home.path(), home.path());
        // With no network retries a failing update document ends its check on the first request,
        // so request counts stay exact (one document request per check); TearDown sets 3 again.
        TarrowUpdateChecker::setNumNetworkRetries(0);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // Points the software service at the update document on the fixture's server; tests that
        // start their own server point it there instead.
        config.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), server.url(QString::fromLatin1(DOC_PATH)));
    }

    void TearDown() override
    {
        // The handler goes first, before the retry count and desktop folders it may read are put
        // back.
        handler.reset();
        TarrowUpdateChecker::setNumNetworkRetries(3);
        SystemConfig::SetDesktopFolders(QString(), QString(), QString(), QString());
    }

    void makeHandler()
    {
        // Replaces any earlier handler, so the old one, and with it the connections made on it, is
        // destroyed and cannot add answers to a later case.
        handler = std::make_unique<TarrowUpdateHandler>(&config, nullptr);
        // The recording opener is given opened and starts, so the install test can read what was
        // opened and choose per case whether the start succeeds.
        handler->setDesktopOpener(std::make_unique<RecordingOpener>(opened, starts));
        TarrowUpdateHandler* h = handler.get();
        // Every signal becomes one line in emitted, and the answers carry their argument, e.g.
        // "not compatible 2.5"; the handler is the context object, so these connections end with
        // it.
        QObject::connect(h, &TarrowUpdateHandler::tarrowCompatible, h, [this] { emitted << "compatible"; });
        QObject::connect(h, &TarrowUpdateHandler::tarrowNotCompatible, h,
                         [this](QString minimum) { emitted << "not compatible " + minimum; });
        QObject::connect(h, &TarrowUpdateHandler::tarrowUpdateDownloaded, h, [this] { emitted << "downloaded"; });
        QObject::connect(h, &TarrowUpdateHandler::tarrowUpdateDownloadFailed, h,
                         [this](QString error) { emitted << "download failed " + error; });
    }

    // Runs events until the handler answered this often, and then the events already due, so
    // that an answer too many shows.
    bool waitForAnswers(int aCount)
    {
        // qWaitFor gives false once WAIT_MS passes without enough answers.
        const bool answered = QTest::qWaitFor([&] { return emitted.size() >= aCount; }, WAIT_MS);
        QCoreApplication::processEvents();
        return answered;
    }

    // One check to its end.
    void checkAndWait()
    {
        handler->checkUpdate();
        // The check runs asynchronously, so the handler is still busy right after checkUpdate
        // returns.
        EXPECT_TRUE(handler->isBusy());
        EXPECT_TRUE(waitForAnswers(1));
    }

    // The answers so far, one line.
    std::string answers() const { return emitted.join(QStringLiteral(" / ")).toStdString(); }

    QString downloads() const { return home.path() + QStringLiteral("/Downloads"); }
    QStringList downloadedFiles() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }
    // Counts requests for a path, with or without a query: "/software/update.xml?x=1" counts for
    // DOC_PATH, "/software/update.xml2" does not.
    int requestsFor(const LocalHttpServer& aServer, const QByteArray& aPath) const
    {
        int count = 0;
        for (const LocalHttpServer::Request& request : aServer.requests())
            count += request.path == aPath || request.path.startsWith(aPath + "?") ? 1 : 0;
        return count;
    }

    QTemporaryDir home;
    LocalHttpServer server;
    // The running version passed to the configuration is RUNNING, 2.0.0, against which every
    // document's latest version and every minimum is compared.
    ConfigService config{ConfigService::Params(RUNNING, QStringLiteral("en")), nullptr, nullptr};
    std::unique_ptr<TarrowUpdateHandler> handler;
    QStringList emitted;
    QStringList opened;
    bool starts = true;
};

// One row of the sequence test: the document and installer replies to serve, the configured
// minimum and the single expected answer line.
struct SequenceCase
{
    const char* name;
    Reply document;
    Reply installer;
    const char* minimum;
    std::string answers;
};
}  // namespace

TEST_F(TarrowUpdateHandlerTest, EachCheckEndsInOneAnswer)
{
    const std::string downloaded = "downloaded";
    const std::string compatible = "compatible";
    const Reply installer = Reply::ok(INSTALLER, "application/vnd.debian.binary-package");
    // Traces: 2.1.0 is newer than 2.0.0, so a download starts; when the download fails, the answer
    // names the latest version, 2.1.0. Without a usable installer address, the running 2.0.0 is
    // judged on the minimum, so 2.5 gives "not compatible 2.5". When the check fails, 2.0.0
    // against "2.0" is compatible and against "3" is not.
    const SequenceCase cases[] = {
        {"newer version, downloaded", updateDocument("2.1.0"), installer, "", downloaded},
        {"newer version downloaded while below the minimum: no judgement", updateDocument("2.1.0"), installer, "2.5",
         downloaded},
        {"newer version, the download fails: not compatible with the latest", updateDocument("2.1.0"),
         Reply::withStatus(404), "", "not compatible 2.1.0"},
        {"newer version, its address redirects: not followed, nothing saved", updateDocument("2.1.0"),
         Reply::redirect(302, "http://elsewhere.invalid/Setup.deb"), "", "not compatible 2.1.0"},
        {"newer version without an installer address", updateDocument("2.1.0", QByteArray()), installer, "",
         compatible},
        {"newer version without an installer address, below the minimum", updateDocument("2.1.0", QByteArray()),
         installer, "2.5", "not compatible 2.5"},
        {"newer version whose installer address ends in a slash", updateDocument("2.1.0", "pkg/"), installer, "",
         compatible},
        {"newer version whose installer address names the parent folder", updateDocument("2.1.0", "pkg/.."), installer,
         "", compatible},
        {"newer version whose installer address names its own folder", updateDocument("2.1.0", "."), installer, "",
         compatible},
        {"no newer version", updateDocument("2.0.0"), installer, "1.9", compatible},
        {"no newer version, below the minimum", updateDocument("2.0.0"), installer, "2.0.1", "not compatible 2.0.1"},
        {"check failed: the running version is judged", Reply::withStatus(404), installer, "2.0", compatible},
        {"check failed, below the minimum", Reply::withStatus(404), installer, "3", "not compatible 3"},
    };
    for (const SequenceCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        emitted.clear();
        // A file saved in an earlier case would otherwise be seen by this case's file checks.
        QDir(downloads()).removeRecursively();
        // A fresh server per case, so neither queued replies nor the request log carry over
        // between rows.
        LocalHttpServer service;
        ASSERT_TRUE(service.start()) << service.errorText().toStdString();
        service.enqueueFor(DOC_PATH, row.document);
        service.enqueueFor(INSTALLER_PATH, row.installer);
        config.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), service.url(QString::fromLatin1(DOC_PATH)));
        config.setConfigValue(QString::fromLatin1(CSKey::minimum_tarrow), QString::fromLatin1(row.minimum));
        makeHandler();

        checkAndWait();
        EXPECT_EQ(answers(), row.answers);
        // Only a download that started ends as downloaded or with the latest version.
        const bool downloading = row.answers == downloaded || row.answers == "not compatible 2.1.0";
        EXPECT_EQ(requestsFor(service, INSTALLER_PATH), downloading ? 1 : 0);
        if (row.answers == downloaded)
        {
            // After a download the handler stays busy until installUpdate is called, as the
            // install test shows.
            EXPECT_TRUE(handler->isBusy()) << "waits for the installation";
            QFile file(downloads() + QStringLiteral("/Setup.deb"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), INSTALLER);
        }
        else
        {
            EXPECT_FALSE(handler->isBusy());
            // Hidden files are listed too, so an empty join means nothing at all was left in the
            // downloads folder.
            EXPECT_EQ(downloadedFiles().join(QLatin1Char(',')).toStdString(), "");
        }
    }
}

TEST_F(TarrowUpdateHandlerTest, UpdateRequiredDuringACheckWaitsForItsResult)
{
    struct Case
    {
        const char* name;
        Reply document;
        std::string answers;
    };
    const Case cases[] = {
        {"the result's newer version is downloaded once", updateDocument("2.1.0"), "downloaded"},
        {"without a newer version the demanded minimum judges", updateDocument("2.0.0"), "not compatible 9.0"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        emitted.clear();
        LocalHttpServer service;
        ASSERT_TRUE(service.start()) << service.errorText().toStdString();
        service.enqueueFor(DOC_PATH, row.document);
        // Any path without a queued reply gets the installer bytes, so the installer request
        // succeeds when one is made.
        service.setDefaultReply(Reply::ok(INSTALLER));
        config.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), service.url(QString::fromLatin1(DOC_PATH)));
        makeHandler();
        LogCapture log;

        handler->checkUpdate();
        // The demand arrives while the check's request is still open, so it has to wait for that
        // result rather than start a second check.
        handler->updateRequired(QStringLiteral("9.0"));
        EXPECT_EQ(log.texts(QStringLiteral("TarrowUpdateHandler::updateRequired")),
                  QStringList{QStringLiteral("Tarrow needs updated to at least 9.0 from url: %1")
                                  .arg(service.url(QString::fromLatin1(DOC_PATH)))});
        EXPECT_EQ(log.texts(QStringLiteral("TarrowUpdateHandler::startTarrowDownload")),
                  QStringList{"Still waiting on update info"});
        // Nothing is answered synchronously; the answer comes only with the check's result.
        EXPECT_EQ(answers(), "");
        ASSERT_TRUE(waitForAnswers(1));
        EXPECT_EQ(answers(), row.answers);
        // Exactly one document request shows that the demand started no check of its own.
        EXPECT_EQ(requestsFor(service, DOC_PATH), 1);
        EXPECT_EQ(requestsFor(service, INSTALLER_PATH), row.answers == "downloaded" ? 1 : 0);
    }
}

TEST_F(TarrowUpdateHandlerTest, UpdateRequiredBeforeAnyCheckStartsOneThenActsOnItsResult)
{
    // The configured minimum 1.0 is met by the running 2.0.0, so the first check ends compatible
    // even though 9.0 was demanded.
    config.setConfigValue(QString::fromLatin1(CSKey::minimum_tarrow), QStringLiteral("1.0"));
    server.enqueueFor(DOC_PATH, updateDocument("2.0.0"));
    makeHandler();
    LogCapture log;

    // The check it starts takes the configured minimum in place of the demanded one.
    handler->updateRequired(QStringLiteral("9.0"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("TarrowUpdateHandler::checkUpdate"), QStringLiteral("Start checking for update")));
    EXPECT_TRUE(handler->isBusy());
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers(), "compatible");

    // With a result in hand, a demand is judged on it at once, without asking again.
    handler->updateRequired(QStringLiteral("9.0"));
    // Answered synchronously, with no wait: the stored result's version 2.0.0 is below the
    // demanded 9.0.
    EXPECT_EQ(answers(), "compatible / not compatible 9.0");
    // Only the document was requested, since 2.0.0 is not newer and no download started.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TarrowUpdateHandlerTest, OnlyAnInstallerOnTheUpdateServiceIsDownloaded)
{
    LocalHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start()) << elsewhere.errorText().toStdString();
    elsewhere.setDefaultReply(Reply::ok(INSTALLER));
    // The service's own port, so that the refused addresses differ from the service in host name
    // or scheme only.
    const QString port = QString::number(QUrl(server.url()).port());
    struct Case
    {
        QString address;
        bool downloaded;
    };
    // Only the last address is downloaded. It has the service's host, port and path, and its
    // scheme is upper case. Another server, "localhost" for the same port, https and a file
    // address are all refused.
    const Case cases[] = {
        {elsewhere.url(QStringLiteral("/Setup.deb")), false},
        {QStringLiteral("http://localhost:%1/Setup.deb").arg(port), false},
        {QStringLiteral("https://127.0.0.1:%1/Setup.deb").arg(port), false},
        {QStringLiteral("file:///tmp/Setup.deb"), false},
        {QStringLiteral("HTTP://127.0.0.1:%1/software/pkg/Setup.deb").arg(port), true},
    };
    // Any path answers with the installer, so a refused address cannot pass as a failed download.
    server.setDefaultReply(Reply::ok(INSTALLER));
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.address.toStdString());
        emitted.clear();
        server.enqueueFor(DOC_PATH, updateDocument("2.1.0", row.address.toUtf8()));
        makeHandler();
        LogCapture log;

        checkAndWait();
        // A refused address ends like a document without one: no download starts, and the running
        // version is judged compatible.
        EXPECT_EQ(answers(), row.downloaded ? "downloaded" : "compatible");
        EXPECT_EQ(log.contains(QStringLiteral("TarrowUpdater::downloadUpdate"),
                               QStringLiteral("URL is not on the update service: %1").arg(row.address)),
                  !row.downloaded);
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // Across all five rows the installer was fetched once, for the accepted address.
    EXPECT_EQ(requestsFor(server, INSTALLER_PATH), 1);
}

TEST_F(TarrowUpdateHandlerTest, TheInstallerStartsOncePerDownloadAndSaysWhetherItStarted)
{
    struct Case
    {
        const char* name;
        bool download;
        bool removeFile;
        bool starts;
        bool installed;
        int opens;
    };
    const Case cases[] = {
        {"started", true, false, true, true, 1},
        {"the desktop could not start it", true, false, false, false, 1},
        {"the file is gone", true, true, true, false, 0},
        {"nothing downloaded", false, false, true, false, 0},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        emitted.clear();
        opened.clear();
        // Sets what the recording opener reports for this row's start.
        starts = row.starts;
        QDir(downloads()).removeRecursively();
        // For "2.0.0" nothing is newer, so the queued installer reply stays unused and nothing is
        // saved.
        server.enqueueFor(DOC_PATH, updateDocument(row.download ? "2.1.0" : "2.0.0"));
        server.enqueueFor(INSTALLER_PATH, Reply::ok(INSTALLER));
        makeHandler();
        checkAndWait();
        ASSERT_EQ(answers(), row.download ? "downloaded" : "compatible");
        if (row.removeFile)
        {
            // The download is deleted before installUpdate, so there is no file to open and the
            // opener is never called.
            ASSERT_TRUE(QFile::remove(downloads() + QStringLiteral("/Setup.deb")));
        }
        LogCapture log;

        EXPECT_EQ(handler->installUpdate(), row.installed);
        // After installUpdate, whatever it returned, the handler is no longer busy.
        EXPECT_FALSE(handler->isBusy());
        // A second call has nothing to start, whatever became of the first.
        EXPECT_FALSE(handler->installUpdate());
        EXPECT_EQ(opened.size(), row.opens);
        if (row.opens > 0)
        {
            // The opened path is the cleaned form of home/Downloads/Setup.deb.
            EXPECT_EQ(opened.first(), QDir::cleanPath(home.path()) + QStringLiteral("/Downloads/Setup.deb"));
        }
        // The second call's log line is the last one, in every row.
        EXPECT_EQ(log.texts(QStringLiteral("TarrowUpdateHandler::installUpdate")).last(),
                  QStringLiteral("Update not downloaded"));
        EXPECT_EQ(log.contains(QStringLiteral("TarrowUpdater::installUpdate"), QStringLiteral("Installed started")),
                  row.installed);
    }
}
