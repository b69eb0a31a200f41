// The first-use wizard offscreen: its form, the road from welcome to done for golf and other
// watches (buttons and the Return key), the age check with its question, the date selectors, the
// sign-up attempts and the one write of the watch's preferences file.
#include "DialogFirstUseWatch.h"
#include "Screenshots.h"

#include "Stowage/HubOnTether.h"
#include "Stowage/SessionHandler.h"
#include "Stowage/Stowage.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "Tether/Tether.h"
#include "support/EmulatedWatchFolder.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// Drives DialogFirstUseWatch as a user would, reading the current page as the index of its
// "centralwidget" stack against the Page enum. make builds a wizard for a watch ID and device over
// the shared ConfigService and spies on five of its signals, so cases count completions, closings,
// preference writes, profiles and web pages. Sign-up attempts are JoinStridelyRequest children of
// the wizard whose signals the cases emit themselves. A polling timer answers the modal under-13
// question, and one case wires the wizard to a Tether and a Stowage hub on an emulated watch
// folder. WATCH is the default watch ID.
const SessionID WATCH(L"MUID-FIRST-1");
// An ID the wizard was not made for: its errors, completions, tokens and profiles are ignored,
// while a cancellation carrying it still ends the attempt.
const SessionID OTHER_WATCH(L"MUID-OTHER-2");
// Set on the shared service in SetUp and expected back as configUrl in each written preferences
// file.
const QString CONFIG_URL = QStringLiteral("https://config.quelto.example/desk/watch");
// Picture the waiting page puts beside a finished step: once the web page is shown and once the
// tokens arrive.
const QString CHECK_MARK = QStringLiteral(":/appfirstUse/resources/appfirstUse/check_ico.png");
const QString SIGN_UP = QStringLiteral("https://stridely.quelto.example/register");
// Full address whose query holds values that must reach the browser but not the log, which keeps
// only SIGN_UP.
const QString SIGNED_SIGN_UP =
    SIGN_UP + QStringLiteral("?oauth_consumer_key=CONSUMER-KEY&oauth_signature=SIG%2B%2Fx%3D&dob=1990-04-02");

// Indexes of the pages in the wizard's stack, in the order FormPagesAndTexts checks by object
// name; ReadyGolf is index 10, the last of eleven.
enum Page
{
    Welcome = 0,
    Name,
    Age,
    Anonymous,
    Login,
    LoginGolf,
    TooYoung,
    TooYoungGolf,
    Waiting,
    Ready,
    ReadyGolf
};

// A first-use device with WATCH's ID; aGolf picks the product ID and with it whether the wizard
// shows the golf pages.
FitnessDeviceInfo watchDevice(bool aGolf)
{
    FitnessDeviceInfo device(WATCH.getUniqueWString());
    device.setProductId(aGolf ? "0x4c040000" : "0xe9030000");  // 1100 is a golf model, 1001 is not
    device.setIsFirstUse(true);
    return device;
}

// Delivers posted DeferredDelete events at once, so objects given to deleteLater are gone before
// the next check without running an event loop.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types as a keyboard does, one key press a character; QTest's own typing knows only ASCII keys.
void typeText(QWidget* aField, const QString& aText)
{
    // ASCII characters go with the Qt::Key of their upper-case code, so "a" is sent as Key_A
    // (0x41) with text "a" and "!" as 0x21, Key_Exclam; other characters, such as "Ü", go as
    // Key_unknown carrying only their text.
    for (const QChar c : aText)
        QTest::sendKeyEvent(QTest::Click, aField, c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
}

bool samePicture(const QPixmap& aShown, const QString& aResource)
{
    // Compares pixel images, not pixmap identity; a label's null pixmap never matches, so a
    // missing icon fails.
    return !aShown.isNull() && aShown.toImage() == QPixmap(aResource).toImage();
}

// What the under-13 question looked like, and how the test answers it.
struct Question
{
    // Escape dismisses the box with the key instead of a button, leaving the outcome to the box's
    // own escape handling.
    enum Answer
    {
        Yes,
        No,
        Escape
    };

    // Stays false when no modal box came up while the timer polled.
    bool shown = false;
    QString text;
    QString informative;
    bool frameless = false;
    Qt::WindowModality modality = Qt::NonModal;
    QObject* parent = nullptr;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    QString defaultButton;
};

// Answers the next modal question box from a timer, as a user would, and records it. The timer
// polls until a box is up; the caller keeps it, so that it cannot outlive the case.
std::unique_ptr<QTimer> answerNextQuestion(Question& aRecord, Question::Answer aAnswer)
{
    // Every 10 ms the timer looks for an active modal box; the cases read the record as soon as
    // the click that raises the question returns, so the box is recorded and answered within that
    // click.
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    // The lambda holds aRecord by reference: each case declares its Question before the returned
    // timer, so the timer is destroyed first.
    QObject::connect(timer, &QTimer::timeout, [timer, &aRecord, aAnswer]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before anything is done with the box, so one box is recorded and answered once.
        timer->stop();
        aRecord.shown = true;
        aRecord.text = box->text();
        aRecord.informative = box->informativeText();
        aRecord.frameless = box->windowFlags().testFlag(Qt::FramelessWindowHint);
        aRecord.modality = box->windowModality();
        // Recorded so AgeCheck can require the wizard itself as the box's parent.
        aRecord.parent = box->parent();
        for (QAbstractButton* button : box->buttons())
        {
            aRecord.buttons << button->text();
            aRecord.roles << box->buttonRole(button);
        }
        aRecord.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (aAnswer == Question::Escape)
        {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        const QString wanted = aAnswer == Question::Yes ? QStringLiteral("Yes") : QStringLiteral("No");
        // Clicks every button with the wanted text; if none has it, nothing is clicked.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == wanted)
                button->click();
    });
    timer->start(10);
    return poll;
}

// Holds the wizard through a QPointer, so a wizard deleted elsewhere reads as null; each make
// replaces the spies with new ones on the new wizard.
class FirstUseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The "env" value "qa" is what the non-production titles show as ENV=qa.
        config.setConfigUrl(CONFIG_URL);
        config.setEnvironment(QStringLiteral("test"));
        config.setConfigValue(QStringLiteral("env"), QStringLiteral("qa"));
    }

    void TearDown() override
    {
        // delete on a null QPointer does nothing, so a wizard a case already deleted is skipped;
        // the flush then removes objects left to deleteLater.
        delete wizard;
        flushDeletions();
    }

    DialogFirstUseWatch* make(bool aGolf = false) { return make(WATCH, watchDevice(aGolf)); }

    DialogFirstUseWatch* make(const SessionID& aID, const FitnessDeviceInfo& aDevice)
    {
        // The wizard has no parent: the fixture deletes it, and cases that make a second one
        // delete the first beforehand.
        wizard = new DialogFirstUseWatch(aID, aDevice, &config);
        // Spies are attached before show, so a signal sent while showing is counted too.
        completions = std::make_unique<QSignalSpy>(wizard.data(), &DialogFirstUseWatch::firstUseComplete);
        closings = std::make_unique<QSignalSpy>(wizard.data(), &DialogFirstUseWatch::firstUseClosed);
        writes = std::make_unique<QSignalSpy>(wizard.data(), &DialogFirstUseWatch::writePreferences);
        profiles = std::make_unique<QSignalSpy>(wizard.data(), &DialogFirstUseWatch::setUserProfile);
        pages = std::make_unique<QSignalSpy>(wizard.data(), &DialogFirstUseWatch::showWebPage);
        wizard->show();
        return wizard;
    }

    template <typename T> T* child(const char* aName) const { return wizard->findChild<T*>(QLatin1String(aName)); }
    int page() const { return child<QStackedWidget>("centralwidget")->currentIndex(); }
    void click(const char* aButton) { child<QAbstractButton>(aButton)->click(); }

    // Return to the widget with the focus, as the keyboard sends it; true when a button of the
    // wizard was clicked in answer.
    bool pressReturn()
    {
        // Every push button gets a click spy first, so a click caused by the key is seen whichever
        // button it was.
        std::vector<std::unique_ptr<QSignalSpy>> clicks;
        for (QPushButton* button : wizard->findChildren<QPushButton*>())
            clicks.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        // Without a focus widget the key goes to the wizard itself.
        QWidget* target = wizard->focusWidget() ? wizard->focusWidget() : wizard.data();
        QTest::keyClick(target, Qt::Key_Return);
        // Waits up to 500 ms; false means no button answered, as on the anonymous-data page before
        // a choice or on the waiting page.
        return waitFor(
            [&clicks]() {
                for (const auto& spy : clicks)
                    if (!spy->isEmpty())
                        return true;
                return false;
            },
            500);
    }

    void chooseBirthDate(const QDate& aDate)
    {
        // The year is chosen by text because the list runs from this year downwards; month and day
        // go by index, January and day 1 at index 0. The day is set last since changing the month
        // or year rebuilds the day list, as DaySelectorFollowsMonthAndYear shows.
        auto* year = child<QComboBox>("ageCheck_dob_year");
        year->setCurrentIndex(year->findText(QString::number(aDate.year())));
        child<QComboBox>("comboBox_2")->setCurrentIndex(aDate.month() - 1);
        child<QComboBox>("comboBox_3")->setCurrentIndex(aDate.day() - 1);
    }

    QDate shownBirthDate() const
    {
        // The month comes from its index, year and day from their text; an unset year (index -1)
        // gives year 0 and so an invalid date.
        return QDate(child<QComboBox>("ageCheck_dob_year")->currentText().toInt(),
                     child<QComboBox>("comboBox_2")->currentIndex() + 1, child<QComboBox>("comboBox_3")->currentText().toInt());
    }

    // Welcome, name and a date of birth of an adult: the wizard waits on the anonymous-data page.
    void walkToAnonymousData()
    {
        // Born in 1980, the user is well over 13, so no question comes up on the way.
        click("pushButton_start");
        click("pushButton_watchName");
        chooseBirthDate(QDate(1980, 6, 15));
        click("pushButton_ageCheck");
        ASSERT_EQ(page(), Anonymous);
    }

    JoinStridelyRequest* newestRequest() const
    {
        // The last request found is taken as the newest attempt; a failed attempt stays a child of
        // the wizard, so earlier ones can still be in the list.
        const QList<JoinStridelyRequest*> requests = wizard->findChildren<JoinStridelyRequest*>();
        return requests.isEmpty() ? nullptr : requests.last();
    }

    static void deliverTokens(JoinStridelyRequest* aRequest, const SessionID& aID, QString aToken, QString aSecret)
    {
        // Emitted directly, in place of the sign-up service's answer.
        emit aRequest->stridelyTokensRetrieved(aID, aToken, aSecret);
    }

    PreferenceData writtenPreferences(int aWrite = 0) const
    {
        PreferenceData data;
        // The third argument of writePreferences is the file's bytes; a file that does not parse
        // fails the case and leaves default data.
        EXPECT_TRUE(populatePreferenceData(data, writes->at(aWrite).at(2).toByteArray()));
        return data;
    }

    // Shared by every wizard a case makes; cases change its environment and program before
    // constructing one.
    ConfigService config;
    QPointer<DialogFirstUseWatch> wizard;
    std::unique_ptr<QSignalSpy> completions;
    std::unique_ptr<QSignalSpy> closings;
    std::unique_ptr<QSignalSpy> writes;
    std::unique_ptr<QSignalSpy> profiles;
    std::unique_ptr<QSignalSpy> pages;
};
}

TEST_F(FirstUseTest, FormPagesAndTexts)
{
    make();
    const char* const names[] = {"page_splash", "page_watchName", "page_ageCheck", "page_anonymousUpload",
                                 "page_login", "page_login_golf", "page_tooYoung", "page_tooYoung_golf",
                                 "page_loginPolling", "page_ready", "page_ready_golf"};
    auto* stack = child<QStackedWidget>("centralwidget");
    // Eleven pages, matching the Page enum from Welcome (0) to ReadyGolf (10).
    ASSERT_EQ(stack->count(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(stack->widget(i)->objectName(), QLatin1String(names[i])) << i;
    EXPECT_EQ(wizard->objectName(), QStringLiteral("DialogFirstUseWatch"));
    EXPECT_EQ(wizard->minimumSize(), QSize(65, 44));
    EXPECT_EQ(wizard->maximumSize(), QSize(650, 440));
    EXPECT_EQ(page(), Welcome);

    struct Text
    {
        const char* label;
        QString text;
    };
    // Each footer shows six dots with one filled, from the first to the sixth.
    const Text texts[] = {
        {"label_watchName_footerDots_2", QStringLiteral("●○○○○○")},
        {"label_watchName_footerDots", QStringLiteral("○●○○○○")},
        {"label_ageCheck_footerDots", QStringLiteral("○○●○○○")},
        {"label_profile_footerDots_3", QStringLiteral("○○○●○○")},
        {"label_login_footerDots", QStringLiteral("○○○○●○")},
        {"label_login_footerDots_6", QStringLiteral("○○○○○●")},
        {"label_ready_footerDots_3", QStringLiteral("○○○○○●")},
        {"label_loginPolling_title", QStringLiteral("Just a few more steps ")},
        {"page_ready_title", QStringLiteral("You're ready to go!")},
        {"page_ready_description",
         QStringLiteral("You\u2019ve successfully set up your watch.\n\nYou can now view your activities on Quelto Stridely.\n\n\n")},
        {"page_ready_description_2",
         QStringLiteral("You\u2019ve successfully set up your watch.\n\n\nClick DONE to close this window.")},
        {"label_anonymousUpload_radioLabel", QStringLiteral("Will you allow Quelto to use information from your watch?")},
    };
    for (const Text& text : texts)
        EXPECT_EQ(child<QLabel>(text.label)->text(), text.text) << text.label;
    EXPECT_TRUE(child<QLabel>("label_login_description")->text().contains(QStringLiteral("/stridely/activity-management\"")));
    EXPECT_TRUE(child<QLabel>("label_login_description_2")->text().contains(QStringLiteral("/content/privacy\"")));
    EXPECT_TRUE(child<QLabel>("label_tooYoung_description")->text().contains(QStringLiteral("#e32400")));
    EXPECT_TRUE(child<QLabel>("label_tooYoung_description_golf")->text().contains(
        QStringLiteral("You must be at least 13 years old to sign up.")));

    // Every picture of the form is in the program's resources.
    for (const char* name : {"label_logo", "label_serverFlag", "label_welcome_3", "label_2", "label_5", "label_4", "label_9",
                             "label_7", "label_12", "label", "label_3"})
    {
        // A null pixmap means the picture's resource did not load.
        EXPECT_FALSE(child<QLabel>(name)->pixmap(Qt::ReturnByValue).isNull()) << name;
    }
    EXPECT_TRUE(QFile::exists(CHECK_MARK));

    // Buttons: NEXT of the anonymous-data page waits for a choice; Back is the only one without the hand.
    EXPECT_FALSE(child<QPushButton>("pushButton_anonymousUpload")->isEnabled());
    // Only pushButton_backTooYoung keeps the arrow cursor; every other button, the radio buttons
    // included, shows the pointing hand.
    for (QAbstractButton* button : wizard->findChildren<QAbstractButton*>())
        EXPECT_EQ(button->cursor().shape(),
                  button->objectName() == QLatin1String("pushButton_backTooYoung") ? Qt::ArrowCursor : Qt::PointingHandCursor)
            << button->objectName().toStdString();
    EXPECT_EQ(child<QComboBox>("comboBox_2")->itemText(0), QStringLiteral("January"));
    EXPECT_EQ(child<QComboBox>("comboBox_2")->itemText(11), QStringLiteral("December"));
}

TEST_F(FirstUseTest, SelectorsStartAtTodayWithAHundredAndElevenYears)
{
    make();
    const QDate today = QDate::currentDate();
    auto* years = child<QComboBox>("ageCheck_dob_year");
    // 111 years: this year and the 110 before it, so index 110 holds this year minus 110.
    ASSERT_EQ(years->count(), 111);
    EXPECT_EQ(years->itemText(0), QString::number(today.year()));
    EXPECT_EQ(years->itemText(110), QString::number(today.year() - 110));
    // Without a profile the selectors show today, and the day list has as many days as this month.
    EXPECT_EQ(shownBirthDate(), today);
    EXPECT_EQ(child<QComboBox>("comboBox_3")->count(), today.daysInMonth());
}

TEST_F(FirstUseTest, NameFieldTakesLettersDigitsAndFewSignsUpToSixteen)
{
    make();
    click("pushButton_start");
    auto* field = child<QLineEdit>("lineEdit_watchName_watchName");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Quelto GPS Watch"));
    struct Case
    {
        QString typed;
        QString kept;
    };
    // Letters, digits, spaces, "-", "_" and the apostrophe are kept; "!" and "?" are dropped, so
    // are non-ASCII letters, turning "Ünïcode" into "ncode"; a seventeenth character is refused,
    // so 17 letters keep the first 16.
    const Case cases[] = {
        {QStringLiteral("Blue-watch_2 'x'"), QStringLiteral("Blue-watch_2 'x'")},
        {QStringLiteral("Run!ner?"), QStringLiteral("Runner")},
        {QStringLiteral("Ünïcode"), QStringLiteral("ncode")},
        {QStringLiteral("ABCDEFGHIJKLMNOPQ"), QStringLiteral("ABCDEFGHIJKLMNOP")},
    };
    for (const Case& c : cases)
    {
        field->clear();
        typeText(field, c.typed);
        EXPECT_EQ(field->text(), c.kept) << c.typed.toStdString();
    }
}

// Production and beta flags and titles follow the configuration service the wizard is handed.
TEST_F(FirstUseTest, TitleAndFlagFollowTheService)
{
    struct Case
    {
        const char* environment;
        const char* program;
        QString title;
        QString flag;
    };
    const QString production = QStringLiteral(":/serverFlags/resources/serverFlags/production.png");
    const QString beta = QStringLiteral(":/serverFlags/resources/serverFlags/beta.png");
    const QString test = QStringLiteral(":/serverFlags/resources/serverFlags/test.png");
    // Production shows no environment and adds " (Beta)" only for the program "Beta"; other
    // environments add ". ENV=" with the config's env value. The beta flag comes with "Beta" and
    // "beta" alike except in the test environment, which has its own flag; preprod with release
    // shows the production flag.
    const Case cases[] = {
        {"prod", "release", QStringLiteral("Set up your watch"), production},
        {"prod", "Beta", QStringLiteral("Set up your watch (Beta)"), beta},
        {"preprod", "release", QStringLiteral("Set up your watch. ENV=qa"), production},
        {"preprod", "beta", QStringLiteral("Set up your watch. ENV=qa"), beta},
        {"test", "beta", QStringLiteral("Set up your watch. ENV=qa"), test},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.environment + std::string("/") + c.program);
        config.setEnvironment(QString::fromLatin1(c.environment));
        config.setProgram(QString::fromLatin1(c.program));
        // A wizard on the stack for each row, built after the service changed, since title and
        // flag are read right after construction.
        DialogFirstUseWatch one(WATCH, watchDevice(false), &config);
        EXPECT_EQ(one.windowTitle(), c.title);
        EXPECT_TRUE(samePicture(one.findChild<QLabel*>(QStringLiteral("label_serverFlag"))->pixmap(Qt::ReturnByValue), c.flag));
    }
}

// The whole road with the keyboard: Return on every page, the sign-up answered by the request's
// signals, one preferences file and one completion.
class FirstUseRoadTest : public FirstUseTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(FirstUseRoadTest, ReturnTakesTheWatchFromWelcomeToDone)
{
    // True for a golf watch, which takes the golf sign-in and ready pages.
    const bool golf = GetParam();
    LogCapture log;
    make(golf);

    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(page(), Name);
    // Spaces around the name are typed too; the written file holds it trimmed.
    QTest::keyClicks(child<QLineEdit>("lineEdit_watchName_watchName"), QStringLiteral(" Trail runner "));
    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(page(), Age);
    // 29 February 1984 is a real leap day, checked to reach the sent profile unchanged.
    const QDate birth(1984, 2, 29);
    chooseBirthDate(birth);
    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(page(), Anonymous);
    EXPECT_FALSE(pressReturn());  // NEXT waits for a choice
    EXPECT_EQ(page(), Anonymous);
    // anonymousService1 allows anonymous data (logged as "Allow anonymous data 1");
    // anonymousService0 refuses it, as sendAnonymousData false in the Back case shows.
    click("anonymousService1");
    EXPECT_TRUE(log.contains(QStringLiteral("DialogFirstUseWatch::onSelectAnonymousUpload"), QStringLiteral("Allow anonymous data 1")));
    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(page(), golf ? LoginGolf : Login);
    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(page(), Waiting);
    // Pressing sign-in made a JoinStridelyRequest child, which the case answers by hand.
    JoinStridelyRequest* request = newestRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(pressReturn());  // nothing to press while the browser is open
    EXPECT_EQ(page(), Waiting);

    // Showing the web page marks the first step done and the tokens the second; nothing is written
    // until the registration completes.
    emit request->showWebPage(SIGNED_SIGN_UP);
    EXPECT_TRUE(samePicture(child<QLabel>("label_loginPolling_0_icon")->pixmap(Qt::ReturnByValue), CHECK_MARK));
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->at(0).at(0).toString(), SIGNED_SIGN_UP);  // the browser gets the whole address
    deliverTokens(request, WATCH, QStringLiteral("TOKEN-1"), QStringLiteral("SECRET-1"));
    EXPECT_TRUE(samePicture(child<QLabel>("label_loginPolling_1_icon")->pixmap(Qt::ReturnByValue), CHECK_MARK));
    EXPECT_EQ(writes->count(), 0);
    emit request->stridelyRegistrationComplete(WATCH);

    EXPECT_EQ(page(), golf ? ReadyGolf : Ready);
    ASSERT_EQ(writes->count(), 1);
    // Arguments of writePreferences: the watch ID, the file name and the file's bytes.
    EXPECT_EQ(writes->at(0).at(0).value<SessionID>(), WATCH);
    EXPECT_EQ(writes->at(0).at(1).toString(), QStringLiteral("0x00F20000"));
    const PreferenceData written = writtenPreferences();
    EXPECT_EQ(written.watchName, QStringLiteral("Trail runner"));
    EXPECT_TRUE(written.sendAnonymousData);
    EXPECT_TRUE(written.stridelyEnabled);
    EXPECT_EQ(written.stridelyToken, QStringLiteral("TOKEN-1"));
    EXPECT_EQ(written.stridelyTokenSecret, QStringLiteral("SECRET-1"));
    EXPECT_EQ(written.configUrl, CONFIG_URL);
    ASSERT_EQ(completions->count(), 1);
    EXPECT_EQ(completions->at(0).at(0).value<SessionID>(), WATCH);
    // The second argument is false for a finished first use; the golf under-13 CLOSE sends true.
    EXPECT_FALSE(completions->at(0).at(1).toBool());
    ASSERT_EQ(profiles->count(), 1);
    const UserProfile sent = profiles->at(0).at(1).value<UserProfile>();
    EXPECT_EQ(sent.dateOfBirth, birth);
    EXPECT_FALSE(sent.completeFirstUse);  // storing it leaves the watch in first use
    EXPECT_EQ(closings->count(), 0);

    // Return on the ready page presses DONE: the wizard hides and reports closing once, with no
    // second completion or write.
    EXPECT_TRUE(pressReturn());  // DONE
    EXPECT_EQ(closings->count(), 1);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(completions->count(), 1);
    EXPECT_EQ(writes->count(), 1);
    ASSERT_FALSE(wizard.isNull());  // the shell deletes it
}

// Names the two instances Golf and Other.
INSTANTIATE_TEST_SUITE_P(GolfAndOther, FirstUseRoadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Golf" : "Other"; });

TEST_F(FirstUseTest, TheLogGetsTheSignUpAddressWithoutItsQuery)
{
    LogCapture log;
    make();
    walkToAnonymousData();
    click("anonymousService0");
    click("pushButton_anonymousUpload");
    click("pushButton_login");
    emit newestRequest()->showWebPage(SIGNED_SIGN_UP);
    // onShowWebPage logs the address without its query.
    EXPECT_EQ(log.texts(QStringLiteral("DialogFirstUseWatch::onShowWebPage")), QStringList({SIGN_UP}));
    deliverTokens(newestRequest(), WATCH, QStringLiteral("TOKEN-SEEN-NOWHERE"), QStringLiteral("SECRET-SEEN-NOWHERE"));
    // No log entry holds the consumer key, the signature, the date of birth or the tokens.
    for (const Logger::Entry& entry : log.entries())
        for (const char* secret : {"CONSUMER-KEY", "oauth_signature", "1990-04-02", "TOKEN-SEEN-NOWHERE", "SECRET-SEEN-NOWHERE"})
            EXPECT_FALSE(entry.text.contains(QLatin1String(secret))) << entry.where.toStdString() << ": " << entry.text.toStdString();
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->at(0).at(0).toString(), SIGNED_SIGN_UP);
}

// "< BACK" cancels only the newest attempt, sends the wizard back to sign-in and switches Stridely
// off until an attempt completes; a completed later attempt still writes the tokens it has.
TEST_F(FirstUseTest, BackCancelsTheNewestAttemptAndSwitchesStridelyOff)
{
    make();
    walkToAnonymousData();
    click("anonymousService0");
    click("pushButton_anonymousUpload");

    click("pushButton_login");
    // QPointers show which requests get deleted: the failed one stays, the cancelled one goes at
    // the next flush.
    QPointer<JoinStridelyRequest> failed = newestRequest();
    emit failed->stridelyRegistrationError(WATCH);
    // A failed attempt returns to the sign-in page without further clicks.
    EXPECT_EQ(page(), Login);

    click("pushButton_login");
    QPointer<JoinStridelyRequest> cancelled = newestRequest();
    ASSERT_NE(cancelled, failed);
    QSignalSpy cancellations(cancelled.data(), &JoinStridelyRequest::stridelyRegistrationCancelled);
    emit cancelled->showWebPage(SIGN_UP);
    // Tokens arrive before the cancel; the later completed attempt still writes TOKEN-2.
    deliverTokens(cancelled, WATCH, QStringLiteral("TOKEN-2"), QStringLiteral("SECRET-2"));
    EXPECT_FALSE(child<QLabel>("label_loginPolling_1_icon")->pixmap(Qt::ReturnByValue).isNull());
    // Cancel on the waiting page makes the newest request emit stridelyRegistrationCancelled once
    // and clears both step icons.
    click("pushButton_loginPolling_cancel");
    EXPECT_EQ(cancellations.count(), 1);
    EXPECT_EQ(page(), Login);
    EXPECT_TRUE(child<QLabel>("label_loginPolling_0_icon")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(child<QLabel>("label_loginPolling_1_icon")->pixmap(Qt::ReturnByValue).isNull());
    flushDeletions();
    EXPECT_TRUE(cancelled.isNull());
    EXPECT_FALSE(failed.isNull());  // goes with the wizard
    // A second cancel finds no attempt left, and the page stays.
    click("pushButton_loginPolling_cancel");  // nothing left to cancel
    EXPECT_EQ(page(), Login);

    click("pushButton_login");
    emit newestRequest()->stridelyRegistrationComplete(WATCH);
    ASSERT_EQ(writes->count(), 1);
    const PreferenceData written = writtenPreferences();
    // The written file has Stridely off, keeps the tokens of the cancelled attempt and the refused
    // anonymous choice.
    EXPECT_FALSE(written.stridelyEnabled);
    EXPECT_EQ(written.stridelyToken, QStringLiteral("TOKEN-2"));
    EXPECT_FALSE(written.sendAnonymousData);
    EXPECT_EQ(completions->count(), 1);
}

// What each answer of a sign-up attempt does on the waiting page; another watch's answers are
// ignored, except a cancellation, which names no watch of its own.
TEST_F(FirstUseTest, SignUpAnswers)
{
    struct Case
    {
        const char* what;
        std::function<void(JoinStridelyRequest*)> answer;
        bool golf;
        int page;
        bool written;
    };
    // Each row: what the newest request signals, whether the watch is golf, the page expected
    // afterwards, and whether one write and one completion follow.
    const Case cases[] = {
        {"failed", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationError(WATCH); }, false, Login, false},
        {"failed, golf", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationError(WATCH); }, true, LoginGolf, false},
        {"timed out", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationCancelled(WATCH); }, false, Login, false},
        {"timed out, golf", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationCancelled(WATCH); }, true, LoginGolf, false},
        {"completed", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationComplete(WATCH); }, false, Ready, true},
        {"other watch failed", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationError(OTHER_WATCH); }, false, Waiting, false},
        {"other watch completed", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationComplete(OTHER_WATCH); }, false, Waiting, false},
        {"other watch's tokens", [](JoinStridelyRequest* r) { deliverTokens(r, OTHER_WATCH, QStringLiteral("T"), QStringLiteral("S")); }, false, Waiting, false},
        {"cancelled for any watch", [](JoinStridelyRequest* r) { emit r->stridelyRegistrationCancelled(OTHER_WATCH); }, false, Login, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row starts from a new wizard, so counts and pages do not carry over.
        delete wizard;
        make(c.golf);
        walkToAnonymousData();
        click("anonymousService1");
        click("pushButton_anonymousUpload");
        click(c.golf ? "pushButton_login_golf" : "pushButton_login");
        ASSERT_EQ(page(), Waiting);
        c.answer(newestRequest());
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(writes->count(), c.written ? 1 : 0);
        EXPECT_EQ(completions->count(), c.written ? 1 : 0);
    }
    // Tokens alone do not finish: the wizard returns to sign-in when asked to complete without them.
    delete wizard;
    make();
    // Called directly on a fresh wizard that received no tokens: it goes back to sign-in and
    // writes nothing.
    wizard->onRetrievedTokens(9);
    EXPECT_EQ(page(), Login);
    EXPECT_EQ(writes->count(), 0);
}

TEST_F(FirstUseTest, DoneBeforeTheAutoCloseClosesOnce)
{
    struct Case
    {
        const char* what;
        bool pressDone;
    };
    for (const Case& c : {Case{"done pressed", true}, Case{"left alone", false}})
    {
        SCOPED_TRACE(c.what);
        delete wizard;
        make();
        walkToAnonymousData();
        click("anonymousService1");
        click("pushButton_anonymousUpload");
        click("pushButton_login");
        emit newestRequest()->stridelyRegistrationComplete(WATCH);
        QTimer* autoClose = nullptr;
        // The auto-close is taken to be the wizard's active direct-child timer once the
        // registration completed.
        for (QTimer* timer : wizard->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->isActive())
                autoClose = timer;
        ASSERT_NE(autoClose, nullptr);
        // 60000 ms, one minute.
        EXPECT_EQ(autoClose->interval(), 60000);
        if (c.pressDone)
            click("pushButton_ready");
        // Restarting at 1 ms ends the minute at once; with DONE pressed first, its firing must not
        // close a second time.
        autoClose->start(1);  // the minute passes
        // A loaded machine may need longer than one wait for the timer; a second close would follow it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return closings->count() > 0; }, 5000));
        // A short wait lets a late second close arrive before the count is checked.
        QTest::qWait(50);
        EXPECT_EQ(closings->count(), 1);
        EXPECT_EQ(completions->count(), 1);
        EXPECT_FALSE(wizard->isVisible());
    }
}

// Under 13 on a golf watch: CLOSE gives up first use and writes nothing; on other watches the
// under-13 page only leads back to the date of birth.
TEST_F(FirstUseTest, UnderThirteenPages)
{
    // Five years old, well under the limit, so the question appears and is answered Yes.
    const QDate tooYoung = QDate::currentDate().addYears(-5);
    for (bool golf : {false, true})
    {
        SCOPED_TRACE(golf ? "golf" : "other");
        delete wizard;
        make(golf);
        click("pushButton_start");
        click("pushButton_watchName");
        chooseBirthDate(tooYoung);
        Question question;
        const auto answerer = answerNextQuestion(question, Question::Yes);
        click("pushButton_ageCheck");
        ASSERT_TRUE(question.shown);
        ASSERT_EQ(page(), golf ? TooYoungGolf : TooYoung);
        if (golf)
        {
            // On the golf under-13 page Return presses CLOSE: one completion with true as its
            // second argument, one closing, and the wizard hidden.
            EXPECT_TRUE(pressReturn());  // CLOSE
            ASSERT_EQ(completions->count(), 1);
            EXPECT_TRUE(completions->at(0).at(1).toBool());
            EXPECT_EQ(closings->count(), 1);
            EXPECT_FALSE(wizard->isVisible());
        }
        else
        {
            // The other under-13 page has no button Return presses; back returns to the
            // date-of-birth page with the chosen date kept.
            EXPECT_FALSE(pressReturn());
            EXPECT_EQ(page(), TooYoung);
            click("pushButton_backTooYoung");
            EXPECT_EQ(page(), Age);
            EXPECT_EQ(shownBirthDate(), tooYoung);
            EXPECT_EQ(completions->count(), 0);
        }
        EXPECT_EQ(writes->count(), 0);
        EXPECT_EQ(profiles->count(), 1);  // the date is handed on all the same
    }
}

// Birth dates around the cut-off of 13 years before today, a leap day included, and the answers to
// the question.
TEST_F(FirstUseTest, AgeCheck)
{
    const QDate limit = QDate::currentDate().addYears(-13);
    // Steps back a year at a time from 1 January of the limit's year until a leap year whose 29
    // February is on or before the limit. With a limit of 15 January 2012, 29 February 2012 is
    // after it, so the loop stops at 2008, and leapFailing becomes 29 February 2012.
    QDate leapPassing = QDate(limit.year(), 1, 1);
    while (!(QDate::isLeapYear(leapPassing.year()) && QDate(leapPassing.year(), 2, 29) <= limit))
        leapPassing = leapPassing.addYears(-1);
    leapPassing = QDate(leapPassing.year(), 2, 29);
    // Four years later is the next leap day, after the limit since leapPassing was the latest on
    // or before it.
    const QDate leapFailing(leapPassing.year() + 4, 2, 29);

    struct Case
    {
        const char* what;
        QDate birth;
        bool question;
        Question::Answer answer;
        bool fromWatch; // the profile was read from the watch
        int page;
    };
    // Born on the limit itself is 13 and passes without a question; a day later asks it. Yes leads
    // to the under-13 page, No and Escape back to the date of birth; 110 years back is the oldest
    // year the selector holds.
    const Case cases[] = {
        {"13 today", limit, false, Question::Yes, false, Anonymous},
        {"13 tomorrow, yes", limit.addDays(1), true, Question::Yes, false, TooYoung},
        {"13 tomorrow, no", limit.addDays(1), true, Question::No, false, Age},
        {"13 tomorrow, escape", limit.addDays(1), true, Question::Escape, false, Age},
        {"13 tomorrow, no, profile from the watch", limit.addDays(1), true, Question::No, true, Age},
        {"leap day before the cut-off", leapPassing, false, Question::Yes, false, Anonymous},
        {"leap day after the cut-off", leapFailing, true, Question::Yes, false, TooYoung},
        {"long ago", QDate(QDate::currentDate().year() - 110, 1, 1), false, Question::Yes, false, Anonymous},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + " " + c.birth.toString(Qt::ISODate).toStdString());
        delete wizard;
        // A new capture for each row, so log checks see only this wizard's lines.
        LogCapture log;
        make();
        // A profile read from the watch with another date; the date chosen afterwards is what
        // counts.
        if (c.fromWatch)
        {
            UserProfile read;
            read.isDefault = false;
            read.dateOfBirth = QDate(1975, 3, 3);
            wizard->onUpdateWatchSettings(WATCH, read);
        }
        click("pushButton_start");
        click("pushButton_watchName");
        chooseBirthDate(c.birth);
        Question question;
        const auto answerer = answerNextQuestion(question, c.answer);
        click("pushButton_ageCheck");
        EXPECT_EQ(question.shown, c.question);
        EXPECT_EQ(page(), c.page);
        // "User above 13 years old" is logged exactly when no question was needed, and the limit
        // is logged in Qt::TextDate form for every row.
        EXPECT_EQ(log.contains(QStringLiteral("DialogFirstUseWatch::onValidateAge"), QStringLiteral("User above 13 years old")),
                  !c.question);
        EXPECT_TRUE(log.contains(QStringLiteral("DialogFirstUseWatch::onValidateAge"), limit.toString(Qt::TextDate)));
        // The profile is handed on once with the chosen date, whatever the answer.
        ASSERT_EQ(profiles->count(), 1);
        EXPECT_EQ(profiles->at(0).at(1).value<UserProfile>().dateOfBirth, c.birth);
        if (c.page == Age)
        {
            EXPECT_EQ(shownBirthDate(), c.birth);
        }
        if (!question.shown)
            continue;
        // How the box looked: frameless, application modal, parented to the wizard, Yes then No,
        // with Yes as default.
        EXPECT_EQ(question.text, QStringLiteral("Are you younger than 13 years old?"));
        EXPECT_EQ(question.informative, QStringLiteral("Select Yes to continue or No to correct your date of birth."));
        EXPECT_TRUE(question.frameless);
        EXPECT_EQ(question.modality, Qt::ApplicationModal);
        EXPECT_EQ(question.parent, wizard.data());
        EXPECT_EQ(question.buttons, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
        EXPECT_EQ(question.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::YesRole, QMessageBox::NoRole}));
        EXPECT_EQ(question.defaultButton, QStringLiteral("Yes"));
    }
}

// The age limit moves a 29 February back to the 28th: a user born on a leap day is 13 on 1 March
// in other years, and on the day itself in leap years.
TEST(FirstUseAgeLimit, LeapDays)
{
    struct Case
    {
        QDate today;
        QDate limit;
    };
    // Each row gives today and the limit, today minus 13 years; 29 February 2024 has no
    // counterpart in 2011 and becomes 28 February.
    const Case cases[] = {
        {QDate(2024, 2, 29), QDate(2011, 2, 28)},
        {QDate(2025, 2, 28), QDate(2012, 2, 28)},
        {QDate(2025, 3, 1), QDate(2012, 3, 1)},
        {QDate(2021, 2, 28), QDate(2008, 2, 28)},
        {QDate(2037, 2, 28), QDate(2024, 2, 28)},
        {QDate(2024, 12, 31), QDate(2011, 12, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogFirstUseWatch::ageLimit(c.today), c.limit) << c.today.toString(Qt::ISODate).toStdString();
    // For 28 February 2025 the limit is 28 February 2012, so a user born 29 February 2012 is not
    // yet 13; from 1 March 2025 the limit is 1 March 2012 and they are.
    EXPECT_FALSE(QDate(2012, 2, 29) <= DialogFirstUseWatch::ageLimit(QDate(2025, 2, 28)));
    EXPECT_TRUE(QDate(2012, 2, 29) <= DialogFirstUseWatch::ageLimit(QDate(2025, 3, 1)));
}

// The watch is unplugged while the question is open: the shell deletes the wizard with
// deleteLater, and nothing touches it afterwards.
TEST_F(FirstUseTest, WizardDeletedWhileTheQuestionIsOpen)
{
    make();
    click("pushButton_start");
    click("pushButton_watchName");
    // Two years old brings up the question, during which the wizard is taken away.
    chooseBirthDate(QDate::currentDate().addYears(-2));
    QTimer unplug;
    // At the first tick with a modal widget up, the wizard is closed and handed to deleteLater.
    QObject::connect(&unplug, &QTimer::timeout, [&unplug, this]() {
        if (!QApplication::activeModalWidget())
            return;
        unplug.stop();
        wizard->close();
        wizard->deleteLater();
    });
    unplug.start(10);
    click("pushButton_ageCheck");
    // The wizard must end up deleted and nothing left modal.
    EXPECT_TRUE(waitFor([this]() { return wizard.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The date selectors after a day was chosen and then the month or the year changed.
TEST_F(FirstUseTest, DaySelectorFollowsMonthAndYear)
{
    struct Case
    {
        QDate chosen;
        int newMonth; // 0: unchanged
        int newYear;  // 0: unchanged
        int days;
        int day;
    };
    // For example 31 January 2001 then April gives 30 days and the day drops to 30; 28 February
    // 2001 then 2000 gives 29 days with the day kept at 28; 29 February 2000 then 2001 gives 28
    // days and day 28.
    const Case cases[] = {
        {QDate(2001, 1, 31), 4, 0, 30, 30},
        {QDate(2001, 1, 31), 2, 0, 28, 28},
        {QDate(2000, 2, 29), 0, 2001, 28, 28},
        {QDate(2001, 2, 28), 0, 2000, 29, 28},
        {QDate(2001, 2, 28), 3, 0, 31, 28},
        {QDate(2001, 3, 15), 2, 0, 28, 15},
        {QDate(2000, 1, 30), 2, 0, 29, 29},
    };
    // One wizard for all rows; each row sets a full date first, so the row before leaves nothing
    // behind.
    make();
    click("pushButton_start");
    click("pushButton_watchName");
    auto* days = child<QComboBox>("comboBox_3");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen.toString(Qt::ISODate).toStdString() + " then " + std::to_string(c.newMonth) + "/" +
                     std::to_string(c.newYear));
        chooseBirthDate(c.chosen);
        ASSERT_EQ(shownBirthDate(), c.chosen);
        if (c.newMonth)
            child<QComboBox>("comboBox_2")->setCurrentIndex(c.newMonth - 1);
        if (c.newYear)
        {
            auto* year = child<QComboBox>("ageCheck_dob_year");
            year->setCurrentIndex(year->findText(QString::number(c.newYear)));
        }
        EXPECT_EQ(days->count(), c.days);
        // The last day listed equals the count: the list runs from 1 without gaps.
        EXPECT_EQ(days->itemText(days->count() - 1), QString::number(c.days));
        EXPECT_EQ(days->currentText(), QString::number(c.day));
    }
}

// A profile read from the watch sets the selectors when the date-of-birth page opens; one of
// another watch does not. A year outside the selector leaves no date to send.
TEST_F(FirstUseTest, ProfileFromTheWatchSetsTheSelectors)
{
    LogCapture log;
    make();
    UserProfile read;
    read.isDefault = false;
    read.dateOfBirth = QDate(1970, 7, 31);
    read.weight = 68000;
    read.height = 1780;
    read.isMale = false;
    read.language = 3;
    UserProfile elsewhere = read;
    elsewhere.dateOfBirth = QDate(1999, 9, 9);
    // A profile for another watch is ignored without a log line.
    wizard->onUpdateWatchSettings(OTHER_WATCH, elsewhere);
    EXPECT_TRUE(log.texts(QStringLiteral("DialogFirstUseWatch::onUpdateWatchSettings")).isEmpty());
    wizard->onUpdateWatchSettings(WATCH, read);
    // Logged for the wizard's own watch: weight, height, gender 0 as isMale is false, language,
    // then the date of birth.
    EXPECT_EQ(log.texts(QStringLiteral("DialogFirstUseWatch::onUpdateWatchSettings")),
              QStringList({QStringLiteral("User weight = 68000"), QStringLiteral("User height = 1780"),
                           QStringLiteral("User Gender = 0"), QStringLiteral("User Language = 3"),
                           QDate(1970, 7, 31).toString(Qt::TextDate)}));

    click("pushButton_start");
    click("pushButton_watchName");
    EXPECT_EQ(page(), Age);
    // Opening the date-of-birth page shows the read date.
    EXPECT_EQ(shownBirthDate(), QDate(1970, 7, 31));
    EXPECT_TRUE(log.contains(QStringLiteral("DialogFirstUseWatch::onCOPPAPage"), QStringLiteral("User profile has retrieved")));
    EXPECT_TRUE(log.contains(QStringLiteral("DialogFirstUseWatch::LogProfileInfo"), QStringLiteral("User in grams weight = 68000")));
    click("pushButton_ageCheck");
    EXPECT_EQ(page(), Anonymous);
    ASSERT_EQ(profiles->count(), 1);
    const UserProfile sent = profiles->at(0).at(1).value<UserProfile>();
    EXPECT_EQ(sent.weight, 68000);  // the read profile goes back with its birth date
    EXPECT_FALSE(sent.completeFirstUse);

    // 1850 lies before the 110 years the selector holds, so no year is selected (index -1).
    read.dateOfBirth = QDate(1850, 1, 1);
    wizard->onUpdateWatchSettings(WATCH, read);
    wizard->onCOPPAPage();
    EXPECT_EQ(child<QComboBox>("ageCheck_dob_year")->currentIndex(), -1);
    // Without a year the check stays on the page and sends no profile; a valid date then passes
    // and sends the second.
    click("pushButton_ageCheck");
    EXPECT_EQ(page(), Age);
    EXPECT_EQ(profiles->count(), 1);
    chooseBirthDate(QDate(1960, 1, 1));
    click("pushButton_ageCheck");
    EXPECT_EQ(page(), Anonymous);
    EXPECT_EQ(profiles->count(), 2);
}

// The watch name: the way from welcome stores a typed name and shows the stored one, an empty
// field leaves it alone; an emptied field confirmed with the date of birth stores an empty name.
TEST_F(FirstUseTest, WatchName)
{
    make();
    auto* stack = child<QStackedWidget>("centralwidget");
    auto* field = child<QLineEdit>("lineEdit_watchName_watchName");
    click("pushButton_start");
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClicks(field, QStringLiteral("  Lake  "));
    // The stack is moved back to Welcome by hand so the start button can be pressed again.
    stack->setCurrentIndex(Welcome);
    click("pushButton_start");
    EXPECT_EQ(field->text(), QStringLiteral("Lake"));
    // A field emptied before Start again is refilled with the stored name.
    field->clear();
    stack->setCurrentIndex(Welcome);
    click("pushButton_start");
    EXPECT_EQ(field->text(), QStringLiteral("Lake"));

    // Emptied and confirmed on the name page itself, the name goes into the written file empty.
    field->clear();
    click("pushButton_watchName");
    chooseBirthDate(QDate(1990, 1, 1));
    click("pushButton_ageCheck");
    click("anonymousService1");
    click("pushButton_anonymousUpload");
    click("pushButton_login");
    emit newestRequest()->stridelyRegistrationComplete(WATCH);
    ASSERT_EQ(writes->count(), 1);
    EXPECT_TRUE(writtenPreferences().watchName.isEmpty());
}

TEST_F(FirstUseTest, ScreenshotsOfEveryPage)
{
    make();
    auto* stack = child<QStackedWidget>("centralwidget");
    for (int i = 0; i < stack->count(); ++i)
    {
        stack->setCurrentIndex(i);
        // Names carry the page index padded to two digits and the page's object name, e.g.
        // DialogFirstUseWatch_03_page_anonymousUpload.
        keepScreenshot(*wizard, QStringLiteral("DialogFirstUseWatch_%1_%2").arg(i, 2, 10, QLatin1Char('0')).arg(stack->widget(i)->objectName()));
    }
}

// Return is the only key that presses a page's main button: the keypad's Enter is not.
TEST_F(FirstUseTest, KeypadEnterPressesNothing)
{
    make();
    QTest::keyClick(wizard.data(), Qt::Key_Enter, Qt::KeypadModifier);
    // 200 ms gives a queued click time to happen; the page must still be Welcome.
    QTest::qWait(200);
    EXPECT_EQ(page(), Welcome);
    QTest::keyClick(wizard.data(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([this]() { return page() == Name; }, 1000));
}

// The wizard wired by signature to the content hub and the session manager, as the shell wires
// it, on an emulated watch in first use: the finished wizard's preferences reach the watch as its
// preferences file, and the hub's session takes them too.
TEST_F(FirstUseTest, OnAWatchThePreferencesFileReachesTheWatch)
{
    const QString muid = QStringLiteral("SYSTEST_FIRSTUSE_1");
    const SessionID id(muid.toStdWString());
    EmulatedWatchFolder watches;
    ASSERT_TRUE(watches.isValid());
    watches.addWatch(muid, 1001);  // no preferences file: first use
    // The types carried by the signals below are registered with the meta-type system before
    // anything is connected.
    Tether::registerMetaTypes();
    qRegisterMetaType<UserProfile>("UserProfile");
    std::unique_ptr<Tether> tether(new Tether(nullptr, QString()));
    tether->onSystemTestDir(watches.path());
    std::unique_ptr<Stowage> hub(new Stowage(nullptr));
    wireHubToTether(tether.get(), hub.get());

    LogCapture log;
    const DeviceDetails details(muid.toStdWString(), 0x1390, 0x7474, 0);
    // Announces the emulated watch directly on the tether, then waits for the hub's session to log
    // its device info.
    QMetaObject::invokeMethod(tether.get(), "onDeviceAdded", Qt::DirectConnection, Q_ARG(DeviceDetails, details));
    ASSERT_TRUE(waitFor([&]() { return log.contains("SessionHandler::SetDeviceInfo", "REC:0"); }, 10000));
    // The device the wizard gets is the one the hub's session read, so first use and golf come
    // from the emulated watch.
    const FitnessDeviceInfo device = hub->findHandler(id)->GetDeviceInfo();
    ASSERT_TRUE(device.isFirstUse());
    ASSERT_FALSE(device.isGolfDevice());

    make(id, device);
    // Connected by signature as the shell does; connect returns false when a signature does not
    // match, which fails the case at once.
    ASSERT_TRUE(QObject::connect(wizard.data(), SIGNAL(setUserProfile(SessionID, UserProfile)), hub.get(),
                                 SLOT(onUpdateUserProfile(SessionID, UserProfile))));
    ASSERT_TRUE(QObject::connect(wizard.data(), SIGNAL(writePreferences(SessionID, QString, QByteArray)), hub.get(),
                                 SLOT(onWriteFile(SessionID, QString, QByteArray))));
    ASSERT_TRUE(QObject::connect(hub.get(), SIGNAL(UpdatedUserProfile(SessionID, UserProfile)), wizard.data(),
                                 SLOT(onUpdateWatchSettings(SessionID, UserProfile))));

    click("pushButton_start");
    QTest::keyClicks(child<QLineEdit>("lineEdit_watchName_watchName"), QStringLiteral("Harbour"));
    click("pushButton_watchName");
    chooseBirthDate(QDate(1979, 10, 4));
    click("pushButton_ageCheck");
    ASSERT_EQ(page(), Anonymous);
    click("anonymousService1");
    click("pushButton_anonymousUpload");
    click("pushButton_login");
    deliverTokens(newestRequest(), id, QStringLiteral("TOKEN-W"), QStringLiteral("SECRET-W"));
    emit newestRequest()->stridelyRegistrationComplete(id);
    ASSERT_EQ(writes->count(), 1);
    const QByteArray written = writes->at(0).at(2).toByteArray();

    const auto onWatch = [&]() {
        // The file is looked for under its name in upper and in lower case.
        for (const QString& name : {QStringLiteral("0x00F20000"), QStringLiteral("0x00f20000")})
            if (watches.hasFile(muid, name))
                return watches.readFile(muid, name);
        return QByteArray();
    };
    // Waits until the watch holds exactly the bytes the wizard sent.
    ASSERT_TRUE(waitFor([&]() { return onWatch() == written; }, 10000));
    PreferenceData stored;
    ASSERT_TRUE(populatePreferenceData(stored, onWatch()));
    EXPECT_EQ(stored.watchName, QStringLiteral("Harbour"));
    EXPECT_EQ(stored.stridelyToken, QStringLiteral("TOKEN-W"));
    EXPECT_EQ(stored.configUrl, CONFIG_URL);
    EXPECT_EQ(hub->GetDevices().first().name, QStringLiteral("Harbour"));  // the hub's session took them too
    EXPECT_EQ(completions->count(), 1);

    // Torn down wizard first, then hub and tether, and the events still posted are delivered
    // before the case ends.
    delete wizard;
    hub.reset();
    tether.reset();
    QCoreApplication::sendPostedEvents();
}

// The wizard's own log lines, in order: entry lines, decisions, and nothing at all for signals of
// another watch.
TEST_F(FirstUseTest, LogLines)
{
    // Keeps only the wizard's own entries; mid(21) strips the 21 characters of
    // "DialogFirstUseWatch::" from the where-tag, leaving for example "onCOPPAPage|...".
    const auto wizardLines = [](const LogCapture& aLog) {
        QStringList lines;
        for (const Logger::Entry& entry : aLog.entries())
            if (entry.where.startsWith(QLatin1String("DialogFirstUseWatch::")))
                lines << entry.where.mid(21) + QLatin1Char('|') + entry.text;
        return lines;
    };
    const QDate today = QDate::currentDate();
    {
        LogCapture log;
        make();
        // Construction logs its own steps, then the day list of today's month: year, month and
        // number of days.
        EXPECT_EQ(wizardLines(log),
                  QStringList({QStringLiteral("DialogFirstUseWatch|"), QStringLiteral("SetUpUI|"),
                               QStringLiteral("PopulateDOBSelectorYears|"),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(today.year()),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(today.month()),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(today.daysInMonth())}));
    }
    {
        LogCapture log;
        click("pushButton_start");
        click("pushButton_watchName");
        // Index 1 is February and index 3 April; April is picked in February so the month always
        // changes, and the day list is logged again for the new month.
        child<QComboBox>("comboBox_2")->setCurrentIndex(today.month() == 2 ? 3 : 1);  // another month: February, or April
        const int month = today.month() == 2 ? 4 : 2;
        const QString monthName = child<QComboBox>("comboBox_2")->currentText();
        const int days = QDate(today.year(), month, 1).daysInMonth();
        EXPECT_EQ(wizardLines(log),
                  QStringList({QStringLiteral("onStartFirstUse|"), QStringLiteral("onCOPPAPage|"),
                               QStringLiteral("onCOPPAPage|User profile has not been set or retrieved"),
                               QStringLiteral("onDOBMonthSelected|") + monthName, QStringLiteral("UpdateDOBSelectorDays|"),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(today.year()),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(month),
                               QStringLiteral("PopulateDOBSelectorDays|%1").arg(days)}));
    }
    chooseBirthDate(QDate(1980, 6, 15));
    click("pushButton_ageCheck");
    click("anonymousService0");
    click("pushButton_anonymousUpload");
    click("pushButton_login");
    {
        LogCapture log;
        JoinStridelyRequest* request = newestRequest();
        // Nothing for another watch is logged at all.
        deliverTokens(request, OTHER_WATCH, QStringLiteral("T"), QStringLiteral("S"));
        emit request->stridelyRegistrationError(OTHER_WATCH);
        emit request->stridelyRegistrationComplete(OTHER_WATCH);
        wizard->onUpdateWatchSettings(OTHER_WATCH, UserProfile());
        EXPECT_TRUE(wizardLines(log).isEmpty()) << wizardLines(log).join(QLatin1Char('\n')).toStdString();
        // Cancel logs three entry lines, ending with the sign-in page's handler.
        click("pushButton_loginPolling_cancel");
        EXPECT_EQ(wizardLines(log), QStringList({QStringLiteral("onCancelStridelyRegistration|"),
                                                 QStringLiteral("onCancelledStridelyRegistration|"),
                                                 QStringLiteral("onJoinStridelyPage|")}));
    }
}

// Closing the wizard through the window manager only hides it: no signal, nothing written, and the
// shell can show the same wizard again.
TEST_F(FirstUseTest, ClosingTheWindowOnlyHidesIt)
{
    make();
    click("pushButton_start");
    wizard->close();
    // Flushing deferred deletions shows that close queued no deleteLater: the wizard is still
    // there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(wizard.isNull());
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(closings->count() + completions->count() + writes->count(), 0);
    wizard->show();
    // Shown again, it is still on the name page it was left on.
    EXPECT_EQ(page(), Name);
}
