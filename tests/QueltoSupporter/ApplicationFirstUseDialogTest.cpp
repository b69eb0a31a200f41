// The connect-your-watch splash: its form, the pictures in turn, the help address and closing.
#include "ApplicationFirstUseDialog.h"
#include "Screenshots.h"
#include "ui_ApplicationFirstUseDialog.h"

#include "support/LogCapture.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{
// Finds the picture stack by the object name the form gives it.
QStackedWidget* pictures(QWidget& aSplash)
{
    return aSplash.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
}
}

TEST(ConnectYourWatchSplash, FormAndFirstPicture)
{
    // Sets the form up on a plain dialog to see the index the form itself starts at, apart from
    // anything the dialog's constructor does.
    QDialog bare;
    Ui::applicationFirstUseDialog form;
    form.setupUi(&bare);
    EXPECT_EQ(form.stackedWidget->currentIndex(), 1);  // the constructor moves it to the first picture

    ApplicationFirstUseDialog splash(nullptr);
    EXPECT_EQ(splash.objectName(), QStringLiteral("applicationFirstUseDialog"));
    // Minimum and maximum are equal, so the splash has a fixed size that matches every picture.
    EXPECT_EQ(splash.minimumSize(), QSize(630, 450));
    EXPECT_EQ(splash.maximumSize(), QSize(630, 450));
    EXPECT_EQ(splash.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Quelto Stridely Desk application - please connect a watch"));
    QStackedWidget* stack = pictures(splash);
    ASSERT_EQ(stack->count(), 4);
    EXPECT_EQ(stack->currentIndex(), 0);
    // Page and image names in stack order; the last image is named image2_2.
    const char* const pages[] = {"page0", "page1", "page2", "page3"};
    const char* const images[] = {"image0", "image1", "image2", "image2_2"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(stack->widget(i)->objectName(), QLatin1String(pages[i]));
        auto* image = stack->widget(i)->findChild<QLabel*>(QLatin1String(images[i]));
        ASSERT_NE(image, nullptr) << images[i];
        // Every picture fills the whole splash.
        EXPECT_EQ(image->pixmap(Qt::ReturnByValue).size(), QSize(630, 450)) << images[i];
    }
    auto* help = splash.findChild<QPushButton*>(QStringLiteral("pushButton_supportWhite"));
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_EQ(help->geometry(), QRect(410, 370, 31, 26));
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("label_tagLine"))->text(),
              QStringLiteral("Connect your Quelto GPS watch to your computer to get started"));
    // findChild returns the first QTimer child found; it must be running and repeat every five
    // seconds.
    auto* timer = splash.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_FALSE(timer->isSingleShot());
    splash.show();
    // Shown first, so the kept screenshot is laid out.
    keepScreenshot(splash, QStringLiteral("ApplicationFirstUseDialog"));
}

TEST(ConnectYourWatchSplash, FourTurnsComeBackToTheFirstPicture)
{
    LogCapture log;
    ApplicationFirstUseDialog splash(nullptr);
    QStackedWidget* stack = pictures(splash);
    QList<int> shown;
    for (int i = 0; i < 4; ++i)
    {
        // Calling the slot directly skips the five-second timer. Each call moves one picture
        // forward and wraps from 3 back to 0, so starting at 0 gives 1, 2, 3, 0.
        splash.onRefreshImage();
        shown << stack->currentIndex();
    }
    EXPECT_EQ(shown, QList<int>({1, 2, 3, 0}));
    // One log entry per turn.
    EXPECT_EQ(log.texts(QStringLiteral("ApplicationFirstUseDialog::onRefreshImage")).size(), 4);
}

TEST(ConnectYourWatchSplash, HelpButtonGivesTheSameAddressEachTime)
{
    ApplicationFirstUseDialog splash(nullptr);
    QSignalSpy pages(&splash, &ApplicationFirstUseDialog::showWebPage);
    auto* help = splash.findChild<QPushButton*>(QStringLiteral("pushButton_supportWhite"));
    help->click();
    help->click();
    ASSERT_EQ(pages.count(), 2);
    // Both clicks send the same address.
    EXPECT_EQ(pages.at(0).at(0).toString(), pages.at(1).at(0).toString());
    const QUrl address(pages.at(0).at(0).toString());
    EXPECT_EQ(address.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(address.host().isEmpty());
    // The path is checked exactly, while the host only has to be present.
    EXPECT_EQ(address.path(), QStringLiteral("/app/answers/list/p/2679/locale/en_US"));
}

// Only the shell deletes it: the close button and Escape only hide it.
TEST(ConnectYourWatchSplash, ClosingOnlyHides)
{
    QWidget owner;
    // A QPointer goes null if the dialog is deleted, so a deletion on close would show as isNull.
    // The owner cleans it up if the test stops early.
    QPointer<ApplicationFirstUseDialog> splash = new ApplicationFirstUseDialog(&owner);
    splash->show();
    splash->close();
    // Flushes any deferred deletion posted by close, so a delete-on-close would take effect before
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->isVisible());
    splash->show();
    QTest::keyClick(splash.data(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->isVisible());

    LogCapture log;
    // The destructor logs exactly one entry, with empty text, under its name.
    delete splash.data();
    EXPECT_EQ(log.texts(QStringLiteral("ApplicationFirstUseDialog::~ApplicationFirstUseDialog")), QStringList({QString()}));
}
