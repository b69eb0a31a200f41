// The crash-report uploader against a local crash-report service: one form with the program's
// name and version and each report file by name, finished() once from the event loop with the
// files that may go (all once posted or when no address is configured, none after a failure),
// and the rule that keeps the user's logs off plain http to other computers.
#include "TarrowExport/MinidumpUploader.h"

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkRequest.h"

#include "support/FormParts.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/OutsideProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
using Reply = LocalHttpServer::Reply;
// This is the upper bound for each wait on the event loop.
const int WAIT_MS = 30000;

// The fixture gives each test a running local server and a temporary folder with two report files.
// It also holds a ConfigService whose crash_report address each test either sets or leaves empty.
class MinidumpUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        ASSERT_TRUE(folder.isValid());
        // The order of this list is the order of the file parts in the form and of the list that
        // finished() hands back.
        files = {write(QStringLiteral("crash-1.dmp"), "QSD-DUMP 1\nsignal 11\n"),
                 write(QStringLiteral("Log.txt"), "the crashed run\n")};
        // These two values are expected as the product and version fields of the form.
        QCoreApplication::setApplicationName(QStringLiteral("StridelyDesk"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.2.8"));
    }

    // The file is closed when the QFile goes out of scope, so its bytes are on disk before any
    // upload reads them.
    QString write(const QString& aName, const QByteArray& aText)
    {
        QFile file(folder.filePath(aName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aText);
        return file.fileName();
    }
    void useAddress(const QString& aUrl) { config.setServiceUrl(QString::fromLatin1(CSKey::crash_report), aUrl); }

    // One upload to its end: what finished() said, once nothing more can come.
    QList<QList<QString>> upload(const QString& aComment = QString())
    {
        MinidumpUploader uploader(files, &config, aComment, nullptr);
        QList<QList<QString>> finished;
        QObject::connect(&uploader, &MinidumpUploader::finished,
                         [&finished](const QList<QString>& aFiles) { finished << aFiles; });
        uploader.StartUpload();
        // The second StartUpload must not start a second upload. The tests still expect a single
        // finished() list and, in the first test, one request.
        uploader.StartUpload();
        // Nothing may be emitted from inside StartUpload; finished() must wait for the event loop.
        EXPECT_TRUE(finished.isEmpty());  // never from inside StartUpload
        // The wait also needs the uploader to have no INetworkRequest children left, so no request
        // is still pending.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !finished.isEmpty() && uploader.findChildren<INetworkRequest*>().isEmpty(); },
                            WAIT_MS));
        // Deferred deletions and remaining events are delivered here, so nothing from this upload
        // carries over into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return finished;
    }

    LocalHttpServer server;
    QTemporaryDir folder;
    QList<QString> files;
    ConfigService config;
    LogCapture log;
};
}

TEST_F(MinidumpUploaderTest, OneFormWithEachFileByNameThenEveryFileMayGo)
{
    // A file too large for a report is left out of the form, and goes with the rest.
    const QString large = folder.filePath(QStringLiteral("crash-2.dmp"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is one byte over the limit: the smallest size that must be left out of the
        // form.
        ASSERT_TRUE(file.resize(MinidumpUploader::MAX_FILE_BYTES + 1));
    }
    // The large file is placed between crash-1.dmp and Log.txt, yet it still appears in the list
    // that finished() returns.
    files.insert(1, large);
    server.enqueue(Reply::ok("thanks"));
    useAddress(server.url(QStringLiteral("/crash?key=abc")));
    // The expected list is every file, including the one not sent.
    EXPECT_EQ(upload(QStringLiteral("it crashed on start")), QList<QList<QString>>({files}));

    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/crash?key=abc");
    const std::vector<FormPart> parts = formParts(request);
    // There are five parts: product, version, comment and the two readable files. The large file
    // is absent.
    ASSERT_EQ(parts.size(), 5u);
    const struct
    {
        QByteArray disposition;
        QByteArray body;
    } expected[] = {
        {"form-data; name=\"product\"", "StridelyDesk"},
        {"form-data; name=\"version\"", "2.2.8"},
        {"form-data; name=\"comment\"", "it crashed on start"},
        {"form-data; name=\"file\"; filename=\"crash-1.dmp\"", "QSD-DUMP 1\nsignal 11\n"},
        {"form-data; name=\"file\"; filename=\"Log.txt\"", "the crashed run\n"},
    };
    for (size_t i = 0; i < parts.size(); ++i)
    {
        EXPECT_EQ(parts[i].header("Content-Disposition"), expected[i].disposition);
        EXPECT_EQ(parts[i].body, expected[i].body);
    }
    EXPECT_EQ(parts[3].header("Content-Type"), "application/octet-stream");
    // The address's query stays out of the log.
    EXPECT_TRUE(log.contains(QStringLiteral("MinidumpUploader::StartUpload"),
                             QStringLiteral("Send 2 files to %1").arg(server.url(QStringLiteral("/crash")))));
}

TEST_F(MinidumpUploaderTest, AFailedPostLetsNoFileGoAndEveryAttemptSendsTheWholeForm)
{
    // Every attempt gets a 503, so each retry is spent.
    server.setDefaultReply(Reply::withStatus(503, "busy"));
    useAddress(server.url(QStringLiteral("/crash")));
    // After a failure, finished() comes once with an empty list.
    EXPECT_EQ(upload(), QList<QList<QString>>({QList<QString>()}));
    ASSERT_EQ(server.requests().size(), 1 + MinidumpUploader::RETRIES);
    for (const LocalHttpServer::Request& request : server.requests())
        EXPECT_EQ(formParts(request).size(), 4u);
}

TEST_F(MinidumpUploaderTest, WithoutAnAddressNothingIsSentAndEveryFileMayGo)
{
    // Without an address, nothing is sent, yet every file is handed back.
    EXPECT_EQ(upload(), QList<QList<QString>>({files}));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("MinidumpUploader::StartUpload"),
                             QStringLiteral("No crash-report address: 2 files not sent")));
}

TEST_F(MinidumpUploaderTest, PlainHttpToAnotherComputerIsRefusedBeforeAnyConnection)
{
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    // This is plain http to a host that is not the local machine. The outside proxy recording no
    // request shows the refusal comes before any connection.
    useAddress(QStringLiteral("http://reports.example.invalid/crash"));
    EXPECT_EQ(upload(), QList<QList<QString>>({QList<QString>()}));
    EXPECT_TRUE(outside.requests().isEmpty());
}

TEST_F(MinidumpUploaderTest, OnlyRegularFilesAreSentAndALinkSendsNothingOfWhatItPointsAt)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray secret = "PRIVATE-BYTES outside the dump folder";
    {
        QFile file(outside.filePath(QStringLiteral("private")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(secret), secret.size());
    }
    const QString link = folder.filePath(QStringLiteral("b.dmp"));
    const QString dangling = folder.filePath(QStringLiteral("Log.prev.txt"));
    const QString subfolder = folder.filePath(QStringLiteral("old.dmp"));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("private")), link));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("never-made")), dangling));
    ASSERT_TRUE(QDir().mkdir(subfolder));
    // Three entries are added: a link to a file outside the folder, a link to nothing, and a
    // folder.
    files << link << dangling << subfolder;
    // Sent or never sendable, all may go (a link's removal takes the link alone); a file that could
    // not be read stays.
    const QList<QString> mayGo = files;
    // This file never exists, so it cannot be read and is left out of mayGo.
    files << folder.filePath(QStringLiteral("vanished.dmp"));
    server.enqueue(Reply::ok("thanks"));
    useAddress(server.url(QStringLiteral("/crash")));

    EXPECT_EQ(upload(), QList<QList<QString>>({mayGo}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().body.contains(secret));
    QList<QByteArray> sent;
    for (const FormPart& part : formParts(server.requests().first()))
        sent << part.header("Content-Disposition");
    // Dropping the first two parts (product and version) leaves only the two regular files. There
    // is no comment part here.
    EXPECT_EQ(sent.mid(2), QList<QByteArray>({"form-data; name=\"file\"; filename=\"crash-1.dmp\"",
                                              "form-data; name=\"file\"; filename=\"Log.txt\""}));
    // Four reads fail: the link, the dangling link, the subfolder and the vanished file.
    EXPECT_EQ(log.texts(QStringLiteral("MinidumpUploader::StartUpload")).filter(QStringLiteral("Cannot read")).size(),
              4);
    // Handling the dangling link created nothing at the place it points to.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("never-made"))));
}
