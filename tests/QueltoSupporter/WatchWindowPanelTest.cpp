// The battery bar, the watch's time-zone offset, the two sizes and the opening tab, the transfer
// progress with its time left, the activity folder and the texts with links.
#include "WatchWindowFixture.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowCore/TarrowIni.h"
#include "support/ScopedZone.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace
{
using WatchWindowPanel = WatchWindowOnServer;

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // URLs in the order the desktop handler received them; the test takes the last one for each
    // case.
    QList<QUrl> urls;
public slots:
    // Must be a slot: QDesktopServices::setUrlHandler calls it by the name "open" given there.
    void open(const QUrl& aUrl) { urls << aUrl; }
};

// Uploaders whose exchange the test switches on.
class BusyManifestUploader : public ManifestUploader
{
public:
    using ManifestUploader::ManifestUploader;
    // Sets the base class's uploadActive directly, so the window sees a busy upload without any
    // exchange taking place.
    void setActive(bool aActive) { uploadActive = aActive; }
};

class BusyCourseSummaryUploader : public CourseSummaryUploader
{
public:
    using CourseSummaryUploader::CourseSummaryUploader;
    void setActive(bool aActive) { uploadActive = aActive; }
};

// Builds an answer that carries only battery data.
SessionSettings batteryAnswer(int aPercent, bool aCharging)
{
    SessionSettings answer;
    answer.setBatteryInfo(aPercent, aCharging, false);
    return answer;
}

// Builds an answer that carries only the time, in UTC seconds.
SessionSettings timeAnswer(int aUtcSeconds)
{
    SessionSettings answer;
    answer.setTime(aUtcSeconds);
    return answer;
}
}

TEST_F(WatchWindowPanel, TheBatteryBar)
{
    makeWindow();
    window->watchConnected(false);
    QTimer* battery = WatchWindowProbe(window).batteryTimer();
    ASSERT_TRUE(battery->isActive());
    QSignalSpy queries(window, &WatchMainWindow::getWatchSettings);
    // The first query goes out at once rather than after the 60000 ms interval.
    ASSERT_TRUE(waitFor([&]() { return queries.count() == 1; }));  // asked at once
    EXPECT_EQ(queries.first().at(0).value<SessionID>(), WATCH);
    // Argument 0 of the query is the watch and argument 1 asks for battery info.
    EXPECT_TRUE(queries.first().at(1).value<SessionSettings>().hasBatteryInfo());
    EXPECT_EQ(battery->interval(), 60000);

    struct Case
    {
        int percent;
        int width;
    };
    // The widths fit percent × 24 / 100 rounded down, for example 4 → 0.96 → 0, 5 → 1.2 → 1, 99 →
    // 23.76 → 23, 100 → 24.
    const Case cases[] = {{0, 0}, {4, 0}, {5, 1}, {25, 6}, {50, 12}, {99, 23}, {100, 24}};
    auto* fill = child<QLabel>("label_batteryFill");
    const QString where = QStringLiteral("WatchMainWindow::onHandleWatchSettings");
    for (const Case& c : cases)
    {
        window->onHandleWatchSettings(WATCH, batteryAnswer(c.percent, true));
        EXPECT_EQ(fill->pixmap(Qt::ReturnByValue).width(), c.width) << c.percent;
        // The handler's last log line for a charging answer is the fill width it drew.
        EXPECT_EQ(log.texts(where).last(), QString::number(c.width)) << c.percent;
    }
    // Answers that report charging keep the timer polling.
    EXPECT_TRUE(battery->isActive());
    // Another watch's answer changes nothing.
    window->onHandleWatchSettings(SessionID(L"MUID-OTHER"), batteryAnswer(10, false));
    // An answer for another SessionID neither stops the polling nor redraws the bar.
    EXPECT_TRUE(battery->isActive());

    // The first answer without charging stops the polls; page 3 becomes 4.
    window->setPage(page_ready);
    window->onHandleWatchSettings(WATCH, batteryAnswer(80, false));
    // The first non-charging answer stops the timer and moves page_ready to page_ready_2.
    EXPECT_FALSE(battery->isActive());
    EXPECT_EQ(page(), page_ready_2);
    // After charging stops the bar is drawn at full width 24 even for 80 percent, and the log ends
    // with "80", "0" and "Battery fully charged".
    EXPECT_EQ(fill->pixmap(Qt::ReturnByValue).width(), 24);
    EXPECT_EQ(log.texts(where).mid(log.texts(where).size() - 3),
              QStringList({QStringLiteral("80"), QStringLiteral("0"), QStringLiteral("Battery fully charged")}));
    window->setPage(page_configIssue);
    window->onHandleWatchSettings(WATCH, batteryAnswer(80, false));
    // The page change happens only from page_ready; on page_configIssue the page stays.
    EXPECT_EQ(page(), page_configIssue);
}

TEST_F(WatchWindowPanel, TheOffsetSentForTheWatchClock)
{
    struct Case
    {
        const char* zone;
        qint32 offset;
    };
    // POSIX zones: "XYZ-1" is one hour east of UTC.
    const Case cases[] = {{"XYZ-1", 3600}, {"XYZ+5", -18000}, {"UTC0", 0}, {"XYZ-5:30", 19800}};
    makeWindow();
    QSignalSpy sent(window, &WatchMainWindow::setTimeOnWatch);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zone);
        // Sets the process time zone for this iteration only, so a failing case cannot leave a
        // zone behind.
        ScopedZone zone(c.zone);
        const int watchClock = static_cast<int>(QDateTime::currentSecsSinceEpoch());  // the watch's clock is right
        window->onHandleWatchSettings(WATCH, timeAnswer(watchClock));
        // Each time answer sends exactly one setTimeOnWatch; takeFirst empties the spy for the
        // next case.
        ASSERT_EQ(sent.count(), 1);
        const QList<QVariant> args = sent.takeFirst();
        EXPECT_EQ(args.at(0).value<SessionID>(), WATCH);
        // With the watch clock already right, the second argument is expected to be 0.
        EXPECT_EQ(args.at(1).toUInt(), 0u);
        // The offset arrives unsigned; casting back to 32 bits restores the sign, so −18000
        // arrives as 4294949296 and returns to −18000.
        const qint32 offset = static_cast<qint32>(args.at(2).toUInt());  // carried as 32 bits
        // One second of tolerance, because the clock may tick between reading the time and the
        // window's own reading.
        EXPECT_LE(std::abs(offset - c.offset), 1) << offset;
    }
    // The user keeps the watch's own time: nothing is sent.
    child<QRadioButton>("radioButton_2")->setChecked(true);
    window->onHandleWatchSettings(WATCH, timeAnswer(static_cast<int>(QDateTime::currentSecsSinceEpoch())));
    EXPECT_EQ(sent.count(), 0);
}

TEST_F(WatchWindowPanel, TheFooterAndTheRememberedSize)
{
    PreferenceData preferences = joinedPreferences(defaultUrl());
    preferences.openWatchWindowMinimized = true;
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), preferences));
    window->show();
    // 189 is the collapsed height and 480 the expanded height.
    ASSERT_EQ(window->height(), 189);
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    auto* footer = child<QWidget>("frame_footer");
    // A click on the footer is handled through the window's event filter and toggles the size like
    // the button.
    QTest::mouseClick(footer, Qt::LeftButton);
    EXPECT_EQ(window->height(), 480);
    ASSERT_EQ(writes.count(), 1);
    PreferenceData written;
    // Argument 2 of writePreferences is the streamed preferences; each toggle writes the opposite
    // openWatchWindowMinimized.
    ASSERT_TRUE(populatePreferenceData(written, writes.last().at(2).toByteArray()));
    EXPECT_FALSE(written.openWatchWindowMinimized);
    child<QPushButton>("pushButton_expandCollapse")->click();
    EXPECT_EQ(window->height(), 189);
    ASSERT_EQ(writes.count(), 2);
    ASSERT_TRUE(populatePreferenceData(written, writes.last().at(2).toByteArray()));
    EXPECT_TRUE(written.openWatchWindowMinimized);
    // Each toggle logs an empty entry and then the direction it took.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onExpandCollapseSettings")),
              QStringList({QString(), QStringLiteral("Maximize"), QString(), QStringLiteral("Minimize")}));

    // Null arguments are refused with a log line and the event is reported as not handled.
    EXPECT_FALSE(window->eventFilter(nullptr, nullptr));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::eventFilter")), QStringList({QStringLiteral("Invalid parameters passed")}));
    QEvent other(QEvent::Enter);
    // Events other than the click on the footer pass through unhandled.
    EXPECT_FALSE(window->eventFilter(footer, &other));
    closeWindow();

    // A watch in recovery mode keeps its window collapsed.
    makeWindow();
    window->watchConnected(true);
    window->onExpandCollapseSettings();
    // The toggle is called directly, yet the window stays at the collapsed height.
    EXPECT_EQ(window->height(), 189);
}

TEST_F(WatchWindowPanel, TheOpeningTabAndSize)
{
    struct Case
    {
        const char* name;
        bool stridely;
        bool profileRead;
        // A case is one day short of yearsOld only when dayYounger is set.
        int yearsOld; // plus one day younger when negative below
        bool dayYounger;
        unsigned product;
        bool openMinimized;
        int tab;
        int height;
    };
    // A read profile that is exactly 13 years old opens expanded despite openMinimized; one day
    // younger follows openMinimized. Without a read profile the window opens collapsed even with
    // openMinimized false. When joined, MUSIC_WATCH opens tab 1 and the height follows
    // openMinimized.
    const Case cases[] = {
        {"not joined, no profile", false, false, 30, false, PLAIN_WATCH, false, 0, 189},
        {"not joined, adult", false, true, 13, false, PLAIN_WATCH, true, 0, 480},
        {"not joined, child", false, true, 13, true, PLAIN_WATCH, true, 0, 189},
        {"not joined, child, opens expanded", false, true, 13, true, PLAIN_WATCH, false, 0, 480},
        {"joined, music", true, false, 30, false, MUSIC_WATCH, true, 1, 480},
        {"joined, remembered collapsed", true, false, 30, false, PLAIN_WATCH, true, 0, 189},
        {"joined, remembered expanded", true, true, 30, false, PLAIN_WATCH, false, 0, 480},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeWindow();
        UserProfile profile;
        // isDefault marks a profile that was never read from the watch.
        profile.isDefault = !c.profileRead;
        // Adding a day makes the birth date later, so the person is one day short of yearsOld.
        profile.dateOfBirth = QDate::currentDate().addYears(-c.yearsOld).addDays(c.dayYounger ? 1 : 0);
        WatchWindowProbe(window).setUserProfile(profile);
        PreferenceData preferences = joinedPreferences(defaultUrl());
        preferences.stridelyEnabled = c.stridely;
        preferences.openWatchWindowMinimized = c.openMinimized;
        // The device info is set before the preferences arrive, because the tab and size are
        // chosen when onUpdatedUserPrefs runs.
        window->setDeviceInfo(deviceOf(c.product));
        window->onUpdatedUserPrefs(WATCH, streamPreferenceData(preferences));
        EXPECT_EQ(child<QTabWidget>("watchTabs")->currentIndex(), c.tab);
        EXPECT_EQ(window->height(), c.height);
        closeWindow();
    }
}

TEST_F(WatchWindowPanel, TimeLeftAndRaisedTotals)
{
    auto* manifest = new BusyManifestUploader(WATCH, tether);
    auto* course = new BusyCourseSummaryUploader(WATCH, nullptr);
    makeWindow(manifest, course);
    auto* bar = child<QProgressBar>("progressBar");
    auto* left = child<QLabel>("label_timeRemain");

    struct Total
    {
        bool manifest;
        bool course;
        int maximum;
    };
    // Either busy uploader alone raises a maximum of 100 to 121; both raise it to 146, the
    // manifest first and then the course summary, as the log lines below show.
    const Total totals[] = {{false, false, 100}, {true, false, 121}, {false, true, 121}, {true, true, 146}};
    for (const Total& t : totals)
    {
        manifest->setActive(t.manifest);
        course->setActive(t.course);
        // Equal done and total values, so only the extra maximum from the busy uploaders varies
        // between cases.
        window->setProgressBar(100, 100);
        EXPECT_EQ(bar->maximum(), t.maximum);
        EXPECT_EQ(window->isManifestUploadActive(), t.manifest);
        EXPECT_EQ(window->isCourseSummaryUploadActive(), t.course);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setProgressBar"), QStringLiteral("Processing manifest => inc max to 121")));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setProgressBar"), QStringLiteral("Processing course summary => inc max to 146")));
    manifest->setActive(false);
    course->setActive(false);

    // A start restarts the estimate and the spinner; after a second the rate is the bytes done.
    window->show();
    // Done at 0 is a start: the bar resets, the spinner timer starts and the rate estimate starts
    // again from now.
    window->setProgressBar(0, 1000000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(WatchWindowProbe(window).spinnerTimer()->isActive());
    // After one second, 1000 bytes done gives a rate of about 1000 bytes per second for the cases
    // below.
    QTest::qWait(1000);
    struct Left
    {
        unsigned done;
        unsigned total;
        const char* text;
    };
    // 1000 bytes a second (a slower machine only lengthens the time left, within each bucket).
    const Left cases[] = {
        {1000, 1000 + 300 * 1000, "5 Minutes Remaining"},
        {1000, 1000 + 140 * 1000, "2 Minutes Remaining"},
        {1000, 1000 + 90 * 1000, "1 minute remaining"},
        {1000, 1000 + 30 * 1000, "Less than a minute remaining"},
    };
    for (const Left& c : cases)
    {
        window->setProgressBar(c.done, c.total);
        EXPECT_EQ(left->text(), QLatin1String(c.text));
        // The bar's value follows done in every case.
        EXPECT_EQ(bar->value(), static_cast<int>(c.done));
    }
    // The label is only hidden here; nothing left hides a shown one (on the page it sits on).
    window->setPage(page_transferring);
    left->show();
    window->setProgressBar(100, 100);
    // Completion on page_transferring hides the label but leaves its last text in place.
    EXPECT_TRUE(left->isHidden());
    EXPECT_EQ(left->text(), QStringLiteral("Less than a minute remaining"));
}

TEST_F(WatchWindowPanel, TheActivityFolderStaysBelowTheBaseFolder)
{
    // Activity folders are created under the test's home folder instead of the real one.
    ExportHelper::setHomePath(folders.home());
    UrlCatcher catcher;
    // file: URLs reach the catcher instead of the desktop, so no folder is opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    makeWindow();
    // Before any preferences have arrived, the window only logs and opens nothing.
    window->onOpenActivityFolder();
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onOpenActivityFolder"), QStringLiteral("Preferences file unitialised")));
    EXPECT_TRUE(catcher.urls.isEmpty());

    const QString base = folders.home() + QStringLiteral("/Quelto Stridely");
    const QStringList homeBefore = QDir(folders.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    struct Case
    {
        const char* name;
        const char* folder;
    };
    // Leading dots and every slash become "_" and an empty name becomes "_". For example
    // "../../outside": position 0 '.' → '_', '/' → '_', and the inner dots stay, giving
    // "_._.._outside".
    const Case cases[] = {
        {"Blue watch", "Blue watch"},
        {"../../outside", "_._.._outside"},
        {"/etc", "_etc"},
        {"", "_"},
        {".hidden", "_hidden"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreferenceData preferences = joinedPreferences(defaultUrl());
        preferences.watchName = QString::fromUtf8(c.name);
        window->onUpdatedUserPrefs(WATCH, streamPreferenceData(preferences));
        window->onOpenActivityFolder();
        const QString expected = base + QLatin1Char('/') + QLatin1String(c.folder);
        // The folder is created before its URL is handed to the desktop.
        EXPECT_TRUE(QDir(expected).exists());
        ASSERT_FALSE(catcher.urls.isEmpty());
        EXPECT_EQ(catcher.urls.takeLast(), QUrl::fromLocalFile(expected));
        EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onOpenActivityFolder")).last(), expected);
    }
    // Nothing was made outside the base folder.
    QStringList homeAfter = QDir(folders.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Only the base folder may be new in the home folder.
    EXPECT_TRUE(homeAfter.removeOne(QStringLiteral("Quelto Stridely")));
    EXPECT_EQ(homeAfter, homeBefore);
    // The "../.." name did not escape to a folder next to the home folder.
    EXPECT_FALSE(QDir(folders.root.filePath(QStringLiteral("outside"))).exists());
    // Restores the process-wide URL handler and home path, so later tests are not affected.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ExportHelper::setHomePath(QString());
}

TEST_F(WatchWindowPanel, LinksAndRelays)
{
    EXPECT_EQ(WatchMainWindow::makeLinkHtml(QStringLiteral("http://x/y"), QStringLiteral("Course")),
              QStringLiteral("<a href=\"http://x/y\"><span style=\" text-decoration: underline; color:#0057ae;\">Course</span></a>"));

    makeWindow();
    // With no configuration received yet there is no error-info address, so no link is made.
    EXPECT_TRUE(window->getMoreHelpLink(101).isEmpty());  // nothing configured yet
    // onResetWatchSettings and onShowWebPage only re-emit their arguments, with this window's
    // watch added to the reset.
    QSignalSpy resets(window, &WatchMainWindow::ResetWatchSettings);
    window->onResetWatchSettings();
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.first().at(0).value<SessionID>(), WATCH);
    QSignalSpy pages(window, &WatchMainWindow::showWebPage);
    window->onShowWebPage(QStringLiteral("https://example.invalid/page"));
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.first().at(0).toString(), QStringLiteral("https://example.invalid/page"));

    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    // Known codes map to a path under the configured "tarrow_error_info" base (101 →
    // errors/configuration). An unknown code such as 4000 links to the base itself.
    EXPECT_EQ(window->getMoreHelpLink(101),
              QStringLiteral("<br/><a href=\"http://127.0.0.1:9/errors/configuration\"><span style=\"color:#000666\">Get more help</span></a>"));
    EXPECT_TRUE(window->getMoreHelpLink(105).contains(QStringLiteral("errors/watch-storage\"")));
    EXPECT_TRUE(window->getMoreHelpLink(4000).contains(QStringLiteral("href=\"http://127.0.0.1:9/errors/\"")));
}

TEST_F(WatchWindowPanel, TheEstimateOfAnUnavailableService)
{
    // The locale is set in the ini before the window is made, so the estimate is formatted in
    // German short format.
    TarrowIni::SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), QStringLiteral("de"));
    makeWindow();
    // A negative retry time gives the text that has no estimate.
    EXPECT_EQ(window->configUnavailableResolutionText(-1),
              QStringLiteral("This should be a temporary issue, but there is no estimate on when it will be resolved."));
    struct Case
    {
        int retrySecs;
        int aheadSecs;
    };
    // Retry times up to 300 s are shown as 300 s ahead, a floor of five minutes; 3600 is shown as
    // it is.
    const Case cases[] = {{0, 300}, {120, 300}, {300, 300}, {3600, 3600}};
    const QLocale german(QStringLiteral("de"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.retrySecs);
        // Taken before and after the call so that both possible minutes are accepted.
        const QDateTime before = QDateTime::currentDateTime().addSecs(c.aheadSecs);
        const QString text = window->configUnavailableResolutionText(c.retrySecs);
        const QDateTime after = QDateTime::currentDateTime().addSecs(c.aheadSecs);
        // The minute may turn during the call.
        const QStringList expected = {QStringLiteral("The issue should be fixed by %1.").arg(german.toString(before, QLocale::ShortFormat)),
                                      QStringLiteral("The issue should be fixed by %1.").arg(german.toString(after, QLocale::ShortFormat))};
        EXPECT_TRUE(expected.contains(text)) << text.toStdString();
        // Each estimate also logs a line starting with "Resolution estimate : ".
        EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::configUnavailableResolutionText")).last().startsWith(QStringLiteral("Resolution estimate : ")));
    }
}

#include "WatchWindowPanelTest.moc"
