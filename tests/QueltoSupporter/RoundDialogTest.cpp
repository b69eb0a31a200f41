// The rounded dialog base: where it places itself beside the tray, the fade after the mouse
// leaves, the cut corners and the drag band.
#include "ControllerFixture.h"
#include "RoundDialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The default screen. It is used for the centred placement when the anchor is null.
const QRect SCREEN(0, 0, 1920, 1080);
const QSize DIALOG(200, 100);
// Edge -1 goes with NO_TASKBAR. The cases use 0 for bottom, 1 for left, 2 for right and 3 for top.
const QRect NO_TASKBAR; // what this platform reports

struct PlaceCase
{
    const char* name;
    QRect screen;
    QRect anchor;
    QRect dialog;
    bool visible;
    QRect taskbar;
    int edge;
    QPoint expected;
};

QRect hiddenAt(const QPoint& topLeft = QPoint(0, 0)) { return QRect(topLeft, DIALOG); }
}

TEST(RoundDialogPlacement, FollowsTheAnchorTheScreenAndTheTaskbarStepByStep)
{
    // For the null anchor, (1920 - 200) / 2 = 860 and (1080 - 100) / 2 = 490. For the bottom-right
    // tray, the right edge is 1919 - 20 = 1899, giving left 1700, and the bottom is 1050 - 5 =
    // 1045, giving top 946. On the second screen, 3199 - 20 - 199 = 2980 and 990 - 5 - 99 = 886.
    const PlaceCase cases[] = {
        {"null anchor: centred on the default screen", SCREEN, QRect(), hiddenAt(), false, NO_TASKBAR, -1, {860, 490}},
        {"tray at the bottom right: above it, kept 20 px from the right", SCREEN, QRect(1800, 1050, 24, 24), hiddenAt(),
         false, NO_TASKBAR, -1, {1700, 946}},
        {"tray at the left edge: kept 20 px from the left", SCREEN, QRect(5, 1050, 24, 24), hiddenAt(), false,
         NO_TASKBAR, -1, {20, 946}},
        {"tray in a top bar: not above the anchor's height and margin", SCREEN, QRect(1800, 2, 24, 24), hiddenAt(),
         false, NO_TASKBAR, -1, {1700, 29}},
        {"anchor above the screen: the wide margin", SCREEN, QRect(1800, -10, 24, 24), hiddenAt(), false, NO_TASKBAR,
         -1, {1700, 49}},
        {"visible dialog inside the screen keeps its place", SCREEN, QRect(1800, 1050, 24, 24),
         hiddenAt({300, 400}), true, NO_TASKBAR, -1, {300, 400}},
        {"visible dialog too low is raised above the anchor's height", SCREEN, QRect(600, 1050, 24, 24),
         hiddenAt({500, 1000}), true, NO_TASKBAR, -1, {500, 951}},
        {"visible dialog beyond the right is clamped only", SCREEN, QRect(600, 1050, 24, 24), hiddenAt({1850, 400}),
         true, NO_TASKBAR, -1, {1700, 400}},
        {"taskbar at the bottom: the dialog sits on it", SCREEN, QRect(1800, 1050, 24, 24), hiddenAt(), false,
         QRect(0, 1040, 1920, 40), 0, {1700, 941}},
        {"taskbar at the top: below it", SCREEN, QRect(1800, 10, 24, 24), hiddenAt(), false, QRect(0, 0, 1920, 40), 3,
         {1700, 39}},
        {"taskbar on the left: right of it", SCREEN, QRect(10, 1000, 24, 24), hiddenAt(), false, QRect(0, 0, 60, 1080),
         1, {59, 896}},
        {"taskbar on the right: left of it", SCREEN, QRect(1880, 1000, 24, 24), hiddenAt(), false,
         QRect(1860, 0, 60, 1080), 2, {1661, 896}},
        {"second screen: its own edges", QRect(1920, 0, 1280, 1024), QRect(3100, 990, 24, 24), hiddenAt(), false,
         NO_TASKBAR, -1, {2980, 886}},
    };
    for (const PlaceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoundDialog::Placement in;
        in.anchor = c.anchor;
        in.dialog = c.dialog;
        in.visible = c.visible;
        in.screen = c.screen;
        in.defaultScreen = SCREEN;
        in.taskbar = c.taskbar;
        in.taskbarEdge = c.edge;
        // placement is a pure calculation over the Placement fields, so no window or real screen
        // is needed.
        const QRect placed = RoundDialog::placement(in);
        EXPECT_EQ(placed.topLeft(), c.expected);
        EXPECT_EQ(placed.size(), DIALOG);
    }
}

TEST(RoundDialogPlacement, PlaceAtShowsTheDialogCentredForANullAnchorAndBesideARealOne)
{
    RoundDialog dialog(false, false, nullptr);
    dialog.resize(DIALOG);
    // A null anchor shows the dialog centred on the primary screen.
    dialog.placeAt(QRect());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.geometry().topLeft(),
              QPoint(screen.width() / 2 - DIALOG.width() / 2, screen.height() / 2 - DIALOG.height() / 2));
    EXPECT_EQ(dialog.windowTitle(), QGuiApplication::applicationDisplayName());

    // Placed again while visible: the anchor no longer moves it, the screen's edges still do.
    const QRect tray(screen.right() - 30, screen.bottom() - 30, 24, 24);
    // The dialog is already visible, so the new anchor is stored but the dialog stays centred.
    dialog.placeAt(tray);
    EXPECT_EQ(dialog.anchor(), tray);
    EXPECT_EQ(dialog.geometry().topLeft(),
              QPoint(screen.width() / 2 - DIALOG.width() / 2, screen.height() / 2 - DIALOG.height() / 2));
    dialog.hide();
    // Once hidden, the same anchor places the dialog 5 pixels above the tray and 20 pixels from
    // the screen's right edge.
    dialog.placeAt(tray);
    EXPECT_EQ(dialog.geometry().bottom(), tray.top() - 5);
    EXPECT_EQ(dialog.geometry().right(), screen.right() - 20);
}

TEST(RoundDialogShape, TheFourCornersAreCutOff)
{
    RoundDialog dialog(false, false, nullptr);
    dialog.resize(100, 50);
    dialog.show();
    // The mask only exists after show. For a 100 × 50 dialog, the corner pixels and their
    // neighbours are outside it, while pixels one in from each edge are inside.
    const QRegion mask = dialog.mask();
    for (const QPoint corner : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(99, 0), QPoint(0, 49), QPoint(99, 49)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(50, 1), QPoint(1, 25), QPoint(50, 25), QPoint(98, 25), QPoint(50, 48)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
}

namespace
{
// Finds a child timer by its interval and returns the first match, or null. The fade tests tell
// the 2000 ms leave timer from the 200 ms step timer this way.
QTimer* timerWithInterval(const QObject& owner, int interval)
{
    for (QTimer* timer : owner.findChildren<QTimer*>())
    {
        if (timer->interval() == interval)
            return timer;
    }
    return nullptr;
}

void sendEvent(QWidget& widget, QEvent::Type type)
{
    QEvent event(type);
    // sendEvent delivers synchronously, so the dialog has handled the event when this returns.
    QApplication::sendEvent(&widget, &event);
}

// Shows the dialog and moves the mouse in and out again.
void showAndLeave(RoundDialog& dialog)
{
    dialog.resize(DIALOG);
    dialog.placeAt(QRect());
    sendEvent(dialog, QEvent::Enter);
    sendEvent(dialog, QEvent::Leave);
}
}

// The slots are called directly rather than by waiting on the timers. Each step multiplies opacity
// by 0.7, and the tolerance is one 255th.
TEST(RoundDialogFade, StartsTwoSecondsAfterTheMouseLeavesAndHidesBelowOnePercent)
{
    RoundDialog dialog(true, false, nullptr);
    QSignalSpy closing(&dialog, &RoundDialog::closeDialog);
    showAndLeave(dialog);
    QTimer* leave = timerWithInterval(dialog, 2000);
    ASSERT_NE(leave, nullptr);
    EXPECT_TRUE(leave->isActive());
    EXPECT_TRUE(leave->isSingleShot());

    dialog.onLeaveTimeout();
    QTimer* steps = timerWithInterval(dialog, 200);
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(steps->isActive());
    EXPECT_FALSE(steps->isSingleShot());

    // Entering again stops the fade and makes the dialog opaque.
    dialog.onOpacityTimeout();
    EXPECT_NEAR(dialog.windowOpacity(), 0.7, 1.0 / 255);
    sendEvent(dialog, QEvent::Enter);
    EXPECT_FALSE(steps->isActive());
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 1.0);

    sendEvent(dialog, QEvent::Leave);
    dialog.onLeaveTimeout();
    int ticks = 0;
    // The 50-step cap stops the loop if the dialog never hides.
    while (dialog.isVisible() && ticks < 50)
    {
        dialog.onOpacityTimeout();
        ++ticks;
        if (dialog.isVisible())
        {
            EXPECT_NEAR(dialog.windowOpacity(), std::pow(0.7, ticks), 1.0 / 255) << "tick " << ticks;
        }
    }
    // 0.7^12 ≈ 0.0138 is still above one percent, while 0.7^13 ≈ 0.0097 is below it. So the 13th
    // step hides the dialog and stops the step timer.
    EXPECT_EQ(ticks, 13);
    EXPECT_FALSE(steps->isActive());
    EXPECT_EQ(closing.count(), 0);
}

TEST(RoundDialogFade, AskedToCloseWhenFadedItSignalsAndStaysShown)
{
    // With the second constructor flag set, a full fade emits closeDialog instead of hiding.
    RoundDialog dialog(true, true, nullptr);
    QSignalSpy closing(&dialog, &RoundDialog::closeDialog);
    showAndLeave(dialog);
    dialog.onLeaveTimeout();
    // Thirteen steps, the same count that hides the fading dialog in the test above.
    for (int tick = 0; tick < 13; ++tick)
        dialog.onOpacityTimeout();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(dialog.isVisible());

    // A dialog that does not fade ignores the mouse leaving.
    RoundDialog still(false, false, nullptr);
    showAndLeave(still);
    // With the first flag false, no 2000 ms timer exists after the mouse leaves.
    EXPECT_EQ(timerWithInterval(still, 2000), nullptr);
}

namespace
{
void mouse(QWidget& widget, QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position comes from mapToGlobal, so the press and move positions agree on screen.
    QMouseEvent event(type, local, widget.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}
}

TEST(RoundDialogDrag, OnlyAPressInTheTopThirtyPixelsDragsTheDialog)
{
    RoundDialog dialog(false, false, nullptr);
    dialog.resize(DIALOG);
    dialog.placeAt(QRect());
    const QPoint start = dialog.pos();

    // y = 29 is the last row of the top 30 pixels. A move of (+40, +20) moves the dialog by the
    // same amount.
    mouse(dialog, QEvent::MouseButtonPress, QPoint(50, 29), Qt::LeftButton, Qt::LeftButton);
    mouse(dialog, QEvent::MouseMove, QPoint(90, 49), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 20));
    mouse(dialog, QEvent::MouseButtonRelease, QPoint(50, 29), Qt::LeftButton, Qt::NoButton);

    const QPoint dragged = dialog.pos();
    // y = 30 is just below that band, so the later move leaves the dialog where the first drag put
    // it.
    mouse(dialog, QEvent::MouseButtonPress, QPoint(50, 30), Qt::LeftButton, Qt::LeftButton);
    mouse(dialog, QEvent::MouseMove, QPoint(90, 70), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), dragged);
}
