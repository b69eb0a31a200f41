// The watch window's frame: its form (pages, tabs, sizes, the state the constructor leaves), the
// constructor's order, the watch-name field, its two worker threads and the export list's rows.
#include "Screenshots.h"
#include "TarrowExporterItem.h"
#include "WatchWindowFixture.h"
#include "WatchWindowStandIns.h"
#include "ui_WatchMainWindow.h"
#include "ui_exportItem.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/Tether.h"
#include "support/LogCapture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QValidator>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Where one widget must sit: its object name, the exact class name it must report, the object name
// of the stacked or tab widget holding it, and its index there.
struct Place
{
    const char* name;
    const char* className;
    const char* container; // the stacked or tab widget that holds it
    int index;
};

// The 23 status pages in the order stackedWidget must hold them, so a page's position here is its
// index. For example, page_stridelyNotRegistered is at 22, the number the page-switch test later
// reads from WatchWindowState.
const char* const STATUS_PAGES[] = {
    "page_null", "page_getting_config", "page_transferring", "page_ready", "page_ready_2", "page_prepare_golf",
    "page_fix_maps", "page_fix_course_index", "page_update", "page_criticalUpdate", "page_rebooting", "page_networkIssue",
    "page_configIssue", "page_configFatal", "page_configUnavailable", "page_stridelyIssue", "page_watchError",
    "page_recovery", "page_volBroken", "page_intVolFormat", "page_extVolFormat", "page_tryReboot",
    "page_stridelyNotRegistered"};

// The pages outside the status stack. className "QWidget" requires a plain QWidget and not a
// subclass, because metaObject()->className() names the most derived class.
const Place PLACES[] = {
    {"tab_watch", "QWidget", "watchTabs", 0},
    {"tab_export", "QWidget", "watchTabs", 1},
    {"page_list", "QWidget", "stackedWidget_export", 0},
    {"page_webExporters", "QWidget", "stackedWidget_export", 1},
    {"page_golf", "QWidget", "stackedWidget_export", 2},
    {"page_stridely_links", "QWidget", "stackedWidget_links", 0},
    {"page_golf_links", "QWidget", "stackedWidget_links", 1},
    {"page", "QWidget", "stackedWidget_stridely_account", 0},
    {"page_2", "QWidget", "stackedWidget_stridely_account", 1},
    {"page_3", "QWidget", "stackedWidget_stridely_account", 2},
};

// Index of the page in a stacked or tab widget, with -1 from indexOf when it is not there. It
// returns -2 for any other container, including null, since qobject_cast of null is null, so a
// wrong container can never match an expected index.
int indexIn(QWidget* aContainer, QWidget* aPage)
{
    if (auto* stack = qobject_cast<QStackedWidget*>(aContainer))
        return stack->indexOf(aPage);
    if (auto* tabs = qobject_cast<QTabWidget*>(aContainer))
        return tabs->indexOf(aPage);
    return -2;
}
}

// Pins each page and container by object name and index, so code that switches pages by number or
// looks widgets up by name keeps finding the same ones.
TEST_F(WatchWindowTest, PagesTabsAndStacksSitWhereTheOtherPartsLookForThem)
{
    makeWindow();
    auto* status = child<QStackedWidget>("stackedWidget");
    ASSERT_NE(status, nullptr);
    // The count is asserted before the loop so widget(i) is only read within the stack.
    ASSERT_EQ(status->count(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(status->widget(i)->objectName(), QLatin1String(STATUS_PAGES[i])) << i;
    for (const Place& place : PLACES)
    {
        SCOPED_TRACE(place.name);
        QWidget* page = child<QWidget>(place.name);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->metaObject()->className(), place.className);
        EXPECT_EQ(indexIn(child<QWidget>(place.container), page), place.index);
    }
    auto* tabs = child<QTabWidget>("watchTabs");
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("UPLOAD && EXPORT"));  // one ampersand shown, no mnemonic
    EXPECT_EQ(child<QPushButton>("pushButton_openWebExporters")->text(), QStringLiteral("APPS && EXPORTING"));
    EXPECT_EQ(child<QLabel>("label_statusName_3")->text(), QStringLiteral("Connecting to the watch\n\nPlease wait"));
    // Both labels must keep a %1 marker in their text; rewording them has to leave it in place.
    EXPECT_TRUE(child<QLabel>("label_configIssue")->text().contains(QStringLiteral("%1")));
    EXPECT_TRUE(child<QLabel>("label_configFatal")->text().contains(QStringLiteral("%1")));
    // Only their presence is checked here, by name, as plain QWidgets.
    for (const char* name : {"pushButton_update2", "pushButton_tryReboot_reboot", "pushButton_13", "lineEdit_settings_watchName",
                             "label_stridely_account_connect_spinner", "progressBar", "scrollArea", "golf_line"})
        EXPECT_NE(child<QWidget>(name), nullptr) << name;
}

// Exact minimum and maximum sizes; QWIDGETSIZE_MAX as a maximum leaves that direction unbounded.
TEST_F(WatchWindowTest, SizeLimits)
{
    struct Limit
    {
        const char* name;
        QSize minimum;
        QSize maximum;
    };
    makeWindow();
    const Limit limits[] = {
        {"WatchMainWindow", {650, 189}, {650, 480}},
        {"label_batteryFill", {1, 5}, {25, 5}},
        {"frame_main", {0, 0}, {QWIDGETSIZE_MAX, 450}},
        {"frame_footer", {0, 0}, {QWIDGETSIZE_MAX, 32}},
        {"label_stridely_account_connect_spinner", {22, 22}, {22, 22}},
        {"stridely_account", {0, 34}, {QWIDGETSIZE_MAX, 30}},
        {"widget_exportList_title", {0, 32}, {QWIDGETSIZE_MAX, 32}},
        {"golf_world_map", {210, 128}, {210, 128}},
        {"tab0Container", {0, 0}, {650, 9999}},
    };
    for (const Limit& limit : limits)
    {
        SCOPED_TRACE(limit.name);
        // The window is not a child of itself, so it is picked by name instead of by child lookup.
        QWidget* widget = QLatin1String(limit.name) == QLatin1String("WatchMainWindow") ? window : child<QWidget>(limit.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->minimumSize(), limit.minimum);
        EXPECT_EQ(widget->maximumSize(), limit.maximum);
    }
    // resize is clamped to the limits: 900x1000 becomes the maximum 650x480, and 10x10 becomes the
    // minimum 650x189, so the width stays 650 and only the height moves.
    window->resize(900, 1000);
    EXPECT_EQ(window->size(), QSize(650, 480));
    window->resize(10, 10);
    EXPECT_EQ(window->size(), QSize(650, 189));
}

// The form alone opens on other pages than the window: the constructor moves them.
TEST_F(WatchWindowTest, TheConstructorChangesWhatTheFormSetUp)
{
    // A bare QMainWindow given only setupUi holds the form's own defaults, which are compared with
    // the constructed window below.
    QMainWindow bare;
    Ui::WatchMainWindow form;
    form.setupUi(&bare);
    makeWindow();
    // One property read from both windows. Booleans are read as 0 or 1 so a single int table holds
    // every row, with the value expected after the form alone and after the constructor.
    struct State
    {
        const char* what;
        std::function<int(QWidget*)> read;
        int afterForm;
        int afterConstructor;
    };
    // For example, the name field's maxLength goes from 16 to 17, the account stack from page 0 to
    // 1, and the export list from no rows to one.
    const State states[] = {
        {"status page", [](QWidget* w) { return w->findChild<QStackedWidget*>("stackedWidget")->currentIndex(); }, 1, 0},
        {"tab", [](QWidget* w) { return w->findChild<QTabWidget*>("watchTabs")->currentIndex(); }, 1, 0},
        {"export page", [](QWidget* w) { return w->findChild<QStackedWidget*>("stackedWidget_export")->currentIndex(); }, 1, 0},
        {"links page", [](QWidget* w) { return w->findChild<QStackedWidget*>("stackedWidget_links")->currentIndex(); }, 0, 0},
        {"account page", [](QWidget* w) { return w->findChild<QStackedWidget*>("stackedWidget_stridely_account")->currentIndex(); }, 0, 1},
        {"name length", [](QWidget* w) { return w->findChild<QLineEdit*>("lineEdit_settings_watchName")->maxLength(); }, 16, 17},
        {"time sync checked", [](QWidget* w) { return int(w->findChild<QRadioButton*>("radioButton")->isChecked()); }, 1, 1},
        {"stridely link enabled", [](QWidget* w) { return int(w->findChild<QPushButton*>("pushButton_stridelyLink")->isEnabled()); }, 1, 0},
        {"settings button enabled", [](QWidget* w) { return int(w->findChild<QPushButton*>("pushButton_expandCollapse")->isEnabled()); }, 1, 0},
        {"toggle checked", [](QWidget* w) { return int(w->findChild<QPushButton*>("pushButton_expandCollapseToggle")->isChecked()); }, 1, 1},
        {"watch panel enabled", [](QWidget* w) { return int(w->findChild<QWidget*>("tab0Container")->isEnabled()); }, 1, 0},
        {"export stack enabled", [](QWidget* w) { return int(w->findChild<QWidget*>("stackedWidget_export")->isEnabled()); }, 1, 0},
        {"time left hidden", [](QWidget* w) { return int(w->findChild<QWidget*>("label_timeRemain")->isHidden()); }, 0, 1},
        {"empty note hidden", [](QWidget* w) { return int(w->findChild<QWidget*>("widget_exportList_empty")->isHidden()); }, 0, 1},
        {"battery scaled", [](QWidget* w) { return int(w->findChild<QLabel*>("label_batteryFill")->hasScaledContents()); }, 1, 0},
        {"export rows", [](QWidget* w) { return w->findChildren<TarrowExporterItem*>().size(); }, 0, 1},
    };
    for (const State& state : states)
    {
        EXPECT_EQ(state.read(&bare), state.afterForm) << state.what << " after the form";
        EXPECT_EQ(state.read(window), state.afterConstructor) << state.what << " after the constructor";
    }
    // The one row the constructor adds is of type 9, which the row table below shows as a
    // save-to-computer row with no checkbox, bin or web link.
    EXPECT_EQ(window->findChildren<TarrowExporterItem*>().first()->exporterType(), 9);
    EXPECT_EQ(window->height(), 189);  // it opens collapsed
}

// Reads the order of the window's log lines during construction: setPage's "Page=0" comes before
// the constructor's own line, which comes before minimizeWindow, DisableApp comes before
// addExportItem, and neither time-sync slot fires while the form sets up its buttons.
TEST_F(WatchWindowTest, ConstructorLogsThePageBeforeItselfAndRunsNoTimeSlot)
{
    LogCapture log;
    makeWindow();
    QStringList order;
    // Each entry is joined as "where text" so it can be found by exact string. An entry with empty
    // text ends in a space, hence "WatchMainWindow::WatchMainWindow ".
    for (const Logger::Entry& entry : log.entries())
        if (entry.where.startsWith(QLatin1String("WatchMainWindow::")))
            order << entry.where + QLatin1Char(' ') + entry.text;
    const int page = order.indexOf(QStringLiteral("WatchMainWindow::setPage Page=0"));
    const int constructor = order.indexOf(QStringLiteral("WatchMainWindow::WatchMainWindow "));
    ASSERT_GE(page, 0);
    ASSERT_GE(constructor, 0);
    EXPECT_LT(page, constructor);
    EXPECT_LT(constructor, order.indexOf(QStringLiteral("WatchMainWindow::minimizeWindow ")));
    EXPECT_LT(order.indexOf(QStringLiteral("WatchMainWindow::DisableApp ")), order.indexOf(QStringLiteral("WatchMainWindow::addExportItem ")));
    EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::onTimePCSyncMode")).isEmpty());
    EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::onTimeManualSyncMode")).isEmpty());

    // The user's choices reach the slots, one line each per changed button.
    window->EnableApp();
    child<QRadioButton>("radioButton_2")->click();
    // One click changes two buttons in the same group, so each slot logs exactly once, with the
    // new checked state as 1 or 0.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onTimeManualSyncMode")), QStringList({QStringLiteral("1")}));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onTimePCSyncMode")), QStringList({QStringLiteral("0")}));
    // The anonymous-data pair is exclusive only among itself.
    child<QRadioButton>("radioButton_anon_1")->click();
    // Auto-exclusive radio buttons only uncheck siblings of the same parent or group, so
    // radioButton_2 stays checked.
    EXPECT_TRUE(child<QRadioButton>("radioButton_2")->isChecked());
}

TEST_F(WatchWindowTest, PageSwitchesAndTheSharedOperations)
{
    makeWindow();
    // The spy is attached after makeWindow, so the constructor's own setPage is not counted and
    // only the two calls below are.
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    window->setPage(page_stridelyIssue);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_stridelyIssue"));
    window->setPage(page_stridelyNotRegistered);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_stridelyNotRegistered"));
    ASSERT_EQ(states.count(), 2);
    // The signal carries the window's session and the page index, 22 for
    // page_stridelyNotRegistered.
    EXPECT_EQ(states.at(1).at(0).value<SessionID>(), WATCH);
    EXPECT_EQ(states.at(1).at(1).toInt(), 22);

    LogCapture log;
    // The log keeps the raw argument with its spaces, while the label and the settings field both
    // show it trimmed: "  Blue watch " becomes "Blue watch".
    window->setUserName(QStringLiteral("  Blue watch "));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::setUserName")), QStringList({QStringLiteral("  Blue watch ")}));
    EXPECT_EQ(child<QLabel>("label_watchName")->text(), QStringLiteral("Blue watch"));
    EXPECT_EQ(child<QLineEdit>("lineEdit_settings_watchName")->text(), QStringLiteral("Blue watch"));
    window->setStatusText(QStringLiteral("Transferring 3"));
    EXPECT_EQ(child<QLabel>("label_statusName")->text(), QStringLiteral("Transferring 3"));

    window->EnableApp();
    EXPECT_TRUE(child<QWidget>("tab0Container")->isEnabled());
    EXPECT_TRUE(child<QWidget>("pushButton_expandCollapseToggle")->isEnabled());
    window->DisableApp();
    EXPECT_FALSE(child<QWidget>("tab0Container")->isEnabled());
    EXPECT_FALSE(child<QWidget>("stackedWidget_export")->isEnabled());

    // State 1 hides the account strip. State 2 shows stack page 2 with a running movie, and state
    // 3 stops it, goes back to page 0 and shows the strip. After 2, 3, 2 there is still one
    // QMovie, so it is made once and reused.
    window->showAccountState(1);
    EXPECT_TRUE(child<QWidget>("stridely_account")->isHidden());
    window->showAccountState(2);
    window->showAccountState(3);
    window->showAccountState(2);
    EXPECT_EQ(window->findChildren<QMovie*>().size(), 1);  // made once, restarted
    EXPECT_EQ(window->findChildren<QMovie*>().first()->state(), QMovie::Running);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_stridely_account")->currentIndex(), 2);
    window->showAccountState(3);
    EXPECT_NE(window->findChildren<QMovie*>().first()->state(), QMovie::Running);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_stridely_account")->currentIndex(), 0);
    EXPECT_FALSE(child<QWidget>("stridely_account")->isHidden());

    window->releasePreferences();  // none yet: nothing happens
    // The two heights are the window's maximum 480 and minimum 189 from SizeLimits.
    window->maximizeWindow();
    EXPECT_EQ(window->height(), 480);
    window->minimizeWindow();
    EXPECT_EQ(window->height(), 189);
}

// The validator accepts ASCII letters, digits, space, hyphen, underscore and apostrophe. It
// rejects %, an accented letter, a slash and a tab, and rates the empty text Intermediate.
TEST_F(WatchWindowTest, WatchNameField)
{
    makeWindow();
    auto* field = child<QLineEdit>("lineEdit_settings_watchName");
    struct Case
    {
        QString text;
        QValidator::State state;
    };
    const Case cases[] = {
        {QStringLiteral("Blue watch-2_x'"), QValidator::Acceptable},
        {QStringLiteral("RUNNER 42"), QValidator::Acceptable},
        {QStringLiteral("50%"), QValidator::Invalid},
        {QStringLiteral("caf\u00e9"), QValidator::Invalid},
        {QStringLiteral("a/b"), QValidator::Invalid},
        {QStringLiteral("tab\there"), QValidator::Invalid},
        {QString(), QValidator::Intermediate},
    };
    for (const Case& c : cases)
    {
        // validate takes the text and cursor position by non-const reference and may change them,
        // so a copy is passed.
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(field->validator()->validate(text, position), c.state) << c.text.toStdString();
    }
    window->EnableApp();
    field->clear();
    // Of 21 typed letters only 17 are kept, the maxLength the constructor sets. A typed % is
    // refused by the validator, so "ok%name" leaves "okname".
    QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(field->text(), QStringLiteral("abcdefghijklmnopq"));  // 17 characters
    field->clear();
    QTest::keyClicks(field, QStringLiteral("ok%name"));
    EXPECT_EQ(field->text(), QStringLiteral("okname"));
}

// Neither thread is waited for: the exporter's ends after the window has released the exporter,
// the music manager of a watch whose music thread never ran is destroyed with the window.
TEST_F(WatchWindowTest, WorkerThreadsEndWithTheWindow)
{
    makeWindow();
    // The exporter runs on its own thread, which is running only some time after construction, so
    // it is polled for.
    ASSERT_NE(exporterThread.data(), QThread::currentThread());
    EXPECT_TRUE(waitFor([&]() { return exporterThread && exporterThread->isRunning(); }));

    MusicManager* music = window->musicManager();
    ASSERT_NE(music, nullptr);
    // QPointer becomes null once the thread object is deleted. The music thread has not been
    // started here.
    QPointer<QThread> musicThread = music->thread();
    EXPECT_FALSE(musicThread->isRunning());
    QSignalSpy musicGone(music, &QObject::destroyed);

    delete window;
    window = nullptr;
    // The music manager's destroyed signal has fired by the time delete returns. The exporter
    // thread ends later, so its QPointer is polled below.
    EXPECT_EQ(musicGone.count(), 1);  // at once, not left to a loop that never runs
    EXPECT_TRUE(musicThread.isNull());
    EXPECT_TRUE(waitFor([&]() { return exporterThread.isNull(); }));
}

TEST_F(WatchWindowTest, AVolumeAlreadyMountedReachesTheMusicManager)
{
    // The volume is reported before the window exists. The window's music manager must still pick
    // up its path, so the constructor takes volumes that are already mounted and not only those
    // added later.
    storage.onStorageAdded({QStringLiteral("/dev/sdz1"), folders.root.filePath(QStringLiteral("vol")),
                            QStringLiteral("muid-window-1")});
    makeWindow();
    EXPECT_EQ(window->musicManager()->volume(), folders.root.filePath(QStringLiteral("vol")));
}

namespace
{
// The expected look of an export row for one type: the name button's text, whether the type label
// says save or upload, whether the checkbox and bin are visible, and whether clicking the name
// emits a web page.
struct RowCase
{
    int type;
    const char* name;
    bool savesToComputer;
    bool checkBox;
    bool deleteButton;
    bool webLink;
};

// Types 17 and -1 both fall back to the "PushButton" name with no link. Type 9 is the only row
// without a bin, and type 10 the only save-to-computer row with a checkbox.
const RowCase ROWS[] = {
    {0, "MapMyFitness", false, true, true, true},     {1, "RunKeeper", false, true, true, true},
    {2, "Strava", false, true, true, true},           {3, "TrainingPeaks", true, false, true, false},
    {4, "Endomondo", false, true, true, true},        {5, "Taiwan Stridely", false, true, true, true},
    {6, "MyFitnessPal", false, true, true, true},     {7, "Nike+", false, true, true, true},
    {8, "JAWBONE\u00ae UP", false, false, true, true}, {9, "Stridely Activity", true, false, false, false},
    {10, "KML", true, true, true, false},             {11, "HTML", true, false, true, false},
    {12, "XML", true, false, true, false},            {13, "CSV", true, false, true, false},
    {14, "GPX", true, false, true, false},            {15, "FIT", true, false, true, false},
    {16, "TCX", true, false, true, false},            {17, "PushButton", false, true, true, false},
    {-1, "PushButton", false, true, true, false},
};
}

TEST(ExporterRow, LooksPerType)
{
    // Each row is a stack object destroyed at the end of its iteration. A deleted child leaves its
    // parent's child list, so the list never deletes it a second time.
    QWidget list;
    for (const RowCase& c : ROWS)
    {
        SCOPED_TRACE(c.type);
        TarrowExporterItem row(c.type, &list);
        auto* name = row.findChild<QPushButton*>(QStringLiteral("pushButton_link"));
        auto* kind = row.findChild<QLabel*>(QStringLiteral("exporter_type_"));
        auto* box = row.findChild<QCheckBox*>(QStringLiteral("exporter_checkBox_open_"));
        auto* bin = row.findChild<QPushButton*>(QStringLiteral("exporter_pushButton_bin"));
        EXPECT_EQ(name->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(kind->text(), c.savesToComputer ? QStringLiteral("Save to computer") : QStringLiteral("Upload to website"));
        EXPECT_EQ(!box->isHidden(), c.checkBox);
        // Whatever the type, every checkbox starts checked and disabled, and every row is 610x36.
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(!bin->isHidden(), c.deleteButton);
        EXPECT_TRUE(row.findChild<QLabel*>(QStringLiteral("exporter_loader_icon_"))->isHidden());
        EXPECT_EQ(row.size(), QSize(610, 36));

        QSignalSpy pages(&row, &TarrowExporterItem::showWebPage);
        name->click();
        EXPECT_EQ(pages.count(), c.webLink ? 1 : 0);
        if (c.webLink)
        {
            EXPECT_TRUE(pages.at(0).at(0).toString().startsWith(QLatin1String("https://")));
        }
    }
}

TEST(ExporterRow, SpinnerAndEnabling)
{
    QWidget list;
    TarrowExporterItem row(2, &list);
    auto* spinner = row.findChild<QLabel*>(QStringLiteral("exporter_loader_icon_"));
    row.stopSpinner();  // never started: only hides
    EXPECT_TRUE(spinner->isHidden());
    row.disableItem();
    // disableItem disables the name button.
    EXPECT_FALSE(row.findChild<QWidget*>(QStringLiteral("pushButton_link"))->isEnabled());
    LogCapture log;
    // cacheKey identifies the pixmap shown. waitFor polls until another frame replaces the first,
    // which shows the animation advancing.
    const qint64 firstFrame = spinner->pixmap(Qt::ReturnByValue).cacheKey();
    row.startSpinner();
    EXPECT_FALSE(spinner->isHidden());
    // startSpinner writes one log line per call.
    EXPECT_EQ(log.texts(QStringLiteral("TarrowExporterItem::startSpinner")).size(), 1);
    EXPECT_TRUE(waitFor([&]() { return spinner->pixmap(Qt::ReturnByValue).cacheKey() != firstFrame; }));  // it turns
    row.stopSpinner();
    EXPECT_TRUE(spinner->isHidden());
    row.enableItem();
    EXPECT_TRUE(row.findChild<QWidget*>(QStringLiteral("pushButton_link"))->isEnabled());
    // enableItem turns the name button back on but leaves the checkbox disabled.
    EXPECT_FALSE(row.findChild<QWidget*>(QStringLiteral("exporter_checkBox_open_"))->isEnabled());
}

TEST_F(WatchWindowTest, RowsComeOnceAndTheBinRemovesTheirHeight)
{
    makeWindow();
    auto* contents = child<QWidget>("scrollAreaWidgetContents");
    // Heights are measured from the start value because the contents already hold the
    // constructor's type-9 row.
    const int start = contents->height();
    LogCapture log;
    window->addExportItem(14);
    window->addExportItem(14);
    // The second add of type 14 only logs "already exported" and adds no row, so the height grows
    // once, by the row height of 36.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::addExportItem")).count(QStringLiteral("Export 14 already exported")), 1);
    // Without the watch's preferences nothing is switched.
    EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::UpdateExporterOnWatch")).contains(QStringLiteral("Preferences not found")));
    EXPECT_EQ(contents->height(), start + 36);
    window->addExportItem(10);
    EXPECT_EQ(contents->height(), start + 72);

    // The screenshots are taken while rows 14 and 10 are still in the list, before the bin click
    // removes one.
    window->show();
    keepScreenshot(*child<QWidget>("tab_watch"), QStringLiteral("WatchMainWindow_watchTab"));
    window->findChild<QTabWidget*>(QStringLiteral("watchTabs"))->setCurrentIndex(1);
    keepScreenshot(*child<QWidget>("page_list"), QStringLiteral("WatchMainWindow_exportList"));
    keepScreenshot(*child<QWidget>("page_null"), QStringLiteral("WatchMainWindow_page0"));
    window->maximizeWindow();
    keepScreenshot(*window, QStringLiteral("WatchMainWindow"));

    TarrowExporterItem* gpx = nullptr;
    // Rows are found by type because findChildren gives no order to rely on.
    for (TarrowExporterItem* row : window->findChildren<TarrowExporterItem*>())
        if (row->exporterType() == 14)
            gpx = row;
    ASSERT_NE(gpx, nullptr);
    QPointer<TarrowExporterItem> gone(gpx);
    window->EnableApp();  // the list takes clicks once the watch is configured
    QTest::mouseClick(gpx->findChild<QPushButton*>(QStringLiteral("exporter_pushButton_bin")), Qt::LeftButton);
    // The bin click reaches onDeleteAnExportItem with the row's type. The height drops by 36 at
    // once, while the row object is freed only later, so its QPointer is polled.
    ASSERT_EQ(log.texts(QStringLiteral("WatchMainWindow::onDeleteAnExportItem")), QStringList({QStringLiteral("14")}));
    EXPECT_EQ(contents->height(), start + 36);
    EXPECT_TRUE(waitFor([&]() { return gone.isNull(); }));
    // The two rows left are the constructor's type 9 and the type 10 added above.
    EXPECT_EQ(window->findChildren<TarrowExporterItem*>().size(), 2);

    // Deleting a type that is no longer listed logs "does not exist" as the slot's second line and
    // leaves the height alone, so no row's height is taken off twice.
    window->onDeleteAnExportItem(14);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onDeleteAnExportItem")).value(1), QStringLiteral("Exporter item 14 does not exist"));
    EXPECT_EQ(contents->height(), start + 36);
}

TEST_F(WatchWindowTest, SlotsOfOtherWatchesAreIgnored)
{
    makeWindow();
    LogCapture log;
    // A session that is not the fixture's WATCH.
    const SessionID other(L"MUID-OTHER");
    window->onUpdatedUserPrefs(other, QByteArray());
    window->onFormatComplete(other);
    window->onDeregistrationComplete(other, 0);
    // For another session all three slots return before logging anything. The format slot then
    // logs one line for WATCH.
    EXPECT_TRUE(log.entries().empty());
    window->onFormatComplete(WATCH);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onFormatComplete")).size(), 1);
    // Every slot is there under its name, none matched by name to a widget of the form.
    int slotCount = 0;
    const QMetaObject* meta = window->metaObject();
    // Starting at methodOffset skips the slots inherited from QMainWindow, so 83 counts the
    // window's own slots only. A name starting with "on_" would be wired to a form widget by name
    // when setupUi connects slots by name.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    {
        if (meta->method(i).methodType() != QMetaMethod::Slot)
            continue;
        ++slotCount;
        EXPECT_FALSE(QString::fromLatin1(meta->method(i).name()).startsWith(QLatin1String("on_")));
    }
    EXPECT_EQ(slotCount, 83);
}

// The online services the window makes or is handed reach their slots; those fed only by the
// window's own uploaders (manifest and course summary) take every session, the others only the
// window's.
TEST_F(WatchWindowTest, TheServicesSignalsReachTheirSlots)
{
    makeWindow();
    // The services are found among the window's QObject children.
    auto* checker = window->findChild<FirmwareChecker*>();
    auto* updater = window->findChild<FirmwareUpdater*>();
    auto* golf = window->findChild<GolfPayloadsHandler*>();
    auto* deregistration = window->findChild<DeregistrationHandler*>();
    ASSERT_TRUE(checker && updater && golf && deregistration);
    const SessionID other(L"MUID-OTHER");
    // One signal: the slot name that logs it, a lambda emitting it for a given session, and
    // whether another session's emission also reaches the slot.
    struct Case
    {
        const char* slot;
        std::function<void(const SessionID&)> emitIt;
        bool everySession;
    };
    const Case cases[] = {
        {"onManifestProcessed", [&](const SessionID& id) { emit manifestUploader->manifestProcessed(id, true); }, true},
        {"onManifestUploadError", [&](const SessionID& id) { emit manifestUploader->uploadError(id, QStringLiteral("e")); }, true},
        {"onManifestDownloadError", [&](const SessionID& id) { emit manifestUploader->downloadError(id, QStringLiteral("e")); }, true},
        {"onCourseSummaryProgress", [&](const SessionID& id) { emit courseUploader->manifestProgress(id, 2); }, true},
        {"onCourseSummaryProcessed", [&](const SessionID& id) { emit courseUploader->manifestProcessed(id, false); }, true},
        {"onCourseSummaryUploadError", [&](const SessionID& id) { emit courseUploader->uploadError(id, QStringLiteral("e")); }, true},
        {"onGolfPayloads", [&](const SessionID& id) { emit courseUploader->golfMapPayloads(id, {}); }, false},
        {"onGolfPayloadsState", [&](const SessionID& id) { emit golf->golfPayloadsState(id, 4); }, false},
        {"onGolfPayloadsProcessed", [&](const SessionID& id) { emit golf->golfPayloadsProcessed(id, true); }, false},
        {"onCheckedFirmware", [&](const SessionID& id) { emit checker->firmwareCheck(id, {}); }, false},
        {"onFirmwareUpdated", [&](const SessionID& id) { emit updater->firmwareUpdated(id, 0); }, false},
        {"onFirmwareDownloadError", [&](const SessionID& id) { emit updater->downloadError(id, QStringLiteral("e")); }, false},
        {"onDeregistrationComplete", [&](const SessionID& id) { emit deregistration->deregisterComplete(id, 2); }, false},
        {"onDeregistrationError", [&](const SessionID& id) { emit deregistration->downloadError(id, QStringLiteral("e")); }, false},
        {"onFormatComplete", [&](const SessionID& id) { emit tether->sessionFormatted(id); }, false},
    };
    // The window's own answers may open the upload error dialog: it is dismissed.
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        const QString where = QStringLiteral("WatchMainWindow::") + QLatin1String(c.slot);
        LogCapture log;
        // Another session is tried first. It must log lines exactly when everySession is set, and
        // WATCH must then add more lines on top of those.
        c.emitIt(other);
        const int afterOther = log.texts(where).size();
        EXPECT_EQ(afterOther > 0, c.everySession);
        c.emitIt(WATCH);
        EXPECT_GT(log.texts(where).size(), afterOther);
    }
    LogCapture log;
    // The exporter's signals carry no session, and both slots must log.
    emit exporter->exportWorked(QStringLiteral("run"));
    emit exporter->errorProcessingActivity(QStringLiteral("run"), QStringLiteral("bad"));
    EXPECT_FALSE(log.texts(QStringLiteral("WatchMainWindow::onActivityProcessingComplete")).isEmpty());
    EXPECT_FALSE(log.texts(QStringLiteral("WatchMainWindow::onErrorProcessingActivity")).isEmpty());
}
