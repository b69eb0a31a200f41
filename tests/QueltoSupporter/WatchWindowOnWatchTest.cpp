// The window with an emulated watch behind the session manager: the watch clock set from the
// configuration's server time and read back from the watch, and the health files read once when
// the watch charges.
#include "WatchWindowOnEmulatedWatch.h"

#include "Outbound/Workout/DateTime.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cstdlib>

namespace
{
// Fixture that adds one helper, watchClock, for reading back the clock the watch itself reports.
class WatchWindowOnWatch : public EmulatedWatchWindow
{
protected:
    // The watch's clock as the watch answers a settings query.
    int watchClock()
    {
        // The spy is attached before the query is sent, so an answer emitted during onGetSettings
        // or after it is still counted.
        QSignalSpy got(relay, &TetherSignalRelay::sessionGotSettings);
        // The request asks only for the time (retreiveTime), so the answer's getTime is the
        // watch's own clock.
        tether->onGetSettings(watchId, SessionSettings().retreiveTime());
        EXPECT_TRUE(waitFor([&]() { return got.count() == 1; }));
        // Argument 1 of sessionGotSettings carries the settings. An empty spy yields 0, so a
        // missing answer fails the EXPECT above rather than crashing on first().
        return got.isEmpty() ? 0 : got.first().at(1).value<SessionSettings>().getTime();
    }
};
}

TEST_F(WatchWindowOnWatch, TheWatchClockFollowsTheServersTime)
{
    watches.addWatch(EMULATED, static_cast<int>(PLAIN_WATCH));
    const FitnessDeviceInfo device = plugInAndList();
    // Precondition: a PLAIN_WATCH reports updateRTC, which is the path on which the window sets
    // the watch clock at all.
    ASSERT_TRUE(device.updateRTC());
    // The server's clock is an hour ahead of this computer's.
    LocalHttpServer::Reply reply = LocalHttpServer::Reply::json(configDocument());
    // The Date header is formatted with the C locale, so day and month names stay English on any
    // system locale. It is one hour ahead, so a clock taken from this header differs visibly from
    // the local one.
    reply.headers << LocalHttpServer::Header(
        "Date", QLocale::c()
                    .toString(QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                    .toLatin1());
    server.setDefaultReply(reply);
    ASSERT_TRUE(configure(device, joinedPreferences(defaultUrl())));

    // Exactly one "Setting UTC to" line is expected from the configuration reply.
    const QStringList lines = log.texts(QStringLiteral("WatchMainWindow::onConfigServiceReply")).filter(QStringLiteral("Setting UTC to"));
    ASSERT_EQ(lines.size(), 1);
    // Capture 1 is the ISO form ending in Z and capture 2 is the same instant in seconds, for
    // example "Setting UTC to 2001-01-01T00:00:00Z (978307200)".
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^Setting UTC to (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ) \\((\\d+)\\)$")).match(lines.first());
    ASSERT_TRUE(line.hasMatch()) << lines.first().toStdString();
    const qint64 set = line.captured(2).toLongLong();
    // Both forms must agree: the ISO text is the seconds value converted by Util::DateTime.
    EXPECT_EQ(line.captured(1).toStdString(), Util::DateTime(set, 0).toIsoString(false));
    // The value set must be within 2 s of local now plus 3600, which shows it came from the
    // server's Date. With a local time of 1000000, set must lie in 1003598..1003602.
    EXPECT_LE(std::llabs(set - (QDateTime::currentSecsSinceEpoch() + 3600)), 2);

    const int clock = watchClock();
    // The clock read back may only have run forward from the value set, by at most the 2 s this
    // test allows for elapsed time.
    EXPECT_GE(clock, set);
    EXPECT_LE(clock, set + 2);
}

TEST_F(WatchWindowOnWatch, AWatchWithoutAClockOfOursKeepsIt)
{
    watches.addWatch(EMULATED, static_cast<int>(OLD_WATCH));
    const FitnessDeviceInfo device = plugInAndList();
    // Precondition: OLD_WATCH does not report updateRTC, so configuring must leave its clock
    // untouched.
    ASSERT_FALSE(device.updateRTC());
    // Read before configuring, so the comparison below catches any write made during configure.
    const int before = watchClock();
    ASSERT_TRUE(configure(device, joinedPreferences(defaultUrl())));
    EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::onConfigServiceReply")).filter(QStringLiteral("Setting UTC")).isEmpty());
    EXPECT_EQ(watchClock(), before);  // the emulation keeps what it had
}

TEST_F(WatchWindowOnWatch, HealthFilesAreReadOnceWhenTheOwnerSharesData)
{
    watches.addWatch(EMULATED, static_cast<int>(PLAIN_WATCH));
    // Listed smaller files first: the reads follow the listing.
    watches.writeFile(EMULATED, QStringLiteral("0x00a60001"), QByteArray(20, 'h'));
    watches.writeFile(EMULATED, QStringLiteral("0x00a6ffff"), QByteArray(30, 'i'));
    watches.writeFile(EMULATED, QStringLiteral("0x00a70000"), QByteArray(20, 'n'));
    watches.writeFile(EMULATED, QStringLiteral("0x00910001"), QByteArray(40, 'a'));
    const FitnessDeviceInfo device = plugInAndList(true);
    // A nonzero total is stored first so that the EXPECT after charging shows the reset to 0.
    SystemConfig::UpdateCurLifeQUploadTotal(1000);

    PreferenceData preferences = joinedPreferences(defaultUrl());
    preferences.sendAnonymousData = true;
    ASSERT_TRUE(configure(device, preferences));
    // Attached before charging so that the asynchronous file-ready signals cannot be missed.
    QSignalSpy ready(relay, &TetherSignalRelay::sessionFileReady);
    window->setToChargingMode();
    const QString where = QStringLiteral("WatchMainWindow::setToChargingMode");
    // The first entry logged is empty. Only the two 0x00a6… files are read, in listing order;
    // 0x00a70000 and 0x00910001 are listed but not read.
    EXPECT_EQ(log.texts(where), QStringList({QString(), QStringLiteral("Check for LifeQ files"), QStringLiteral("Read LifeQ file: 0x00a60001"),
                                             QStringLiteral("Read LifeQ file: 0x00a6ffff")}));
    EXPECT_EQ(SystemConfig::GetLifeQUploadTotal(), 0);
    // Reads finish asynchronously. Argument 1 of each signal is the file name and argument 2 its
    // bytes.
    ASSERT_TRUE(waitFor([&]() { return ready.count() == 2; }));
    EXPECT_EQ(ready.at(0).at(1).toString(), QStringLiteral("0x00a60001"));
    EXPECT_EQ(ready.at(0).at(2).toByteArray(), QByteArray(20, 'h'));
    EXPECT_EQ(ready.at(1).at(1).toString(), QStringLiteral("0x00a6ffff"));

    // A second charge reads nothing again.
    window->setToChargingMode();
    // The log held 4 entries after the first charge, so the second charge adds exactly one line,
    // with no new check and no reads.
    EXPECT_EQ(log.texts(where).size(), 5);
    closeWindow();

    // Without the owner's consent nothing is read.
    preferences.sendAnonymousData = false;
    // A fresh window after closeWindow, now configured without consent. The log keeps the first
    // window's lines.
    ASSERT_TRUE(configure(device, preferences));
    window->setToChargingMode();
    // The only check counted is the one from the first window, so the second window did not look
    // for files at all.
    EXPECT_EQ(log.texts(where).count(QStringLiteral("Check for LifeQ files")), 1);
}
