/*
 * A frameless dialog base that places itself next to an anchor rectangle, can be dragged by its
 * top band, and can fade out after the mouse leaves. placeAt stores the anchor and applies the
 * static placement computation, then shows the dialog. Later resize and move events place it again
 * from the stored anchor. iPlacing stops the events caused by that placing from recursing, and
 * iDragging stops a move during a drag from snapping back. Fading runs in two steps: a single-shot
 * leave timer, then a repeating opacity timer. When the window has faded it either emits
 * closeDialog or hides.
 */
#include "RoundDialog.h"

#include "MainWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QTimer>

namespace
{
// Height in pixels of the band below the frame's top edge where a left press starts a drag.
constexpr int DRAG_BAND = 30;
constexpr int SIDE_GAP = 20;
// Every 200 ms the opacity is multiplied by 0.7 until it would fall below 0.01. From 1.0 that
// takes 13 ticks, because 0.7^12 ≈ 0.0138 and 0.7^13 ≈ 0.0097, so about 2.6 s.
constexpr int FADE_STEP_MS = 200;
constexpr double FADE_FACTOR = 0.7;
constexpr double FADED = 0.01;
// The taskbarPosition edge value that means a taskbar along the top.
constexpr int EDGE_TOP = 3;
}

RoundDialog::RoundDialog(bool fadeOnLeave, bool closeWhenFaded, QWidget* parent)
    : QDialog(parent), iFadeOnLeave(fadeOnLeave), iCloseWhenFaded(closeWhenFaded)
{
    // No frame, so the cut corners come only from the mask set in resizeEvent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

RoundDialog::~RoundDialog() = default;

QRect RoundDialog::anchor() const { return iAnchor; }

void RoundDialog::setOpacity(double opacity)
{
    iOpacity = opacity;
    setWindowOpacity(opacity);
}

void RoundDialog::setVisible(bool visible)
{
    if (visible)
    {
        // Each show restores full opacity, since an earlier fade may have left it near zero.
        setOpacity(1.0);
        QDialog::setVisible(true);
        return;
    }
    // Stopping both timers keeps a pending fade from hiding or closing the dialog after it was
    // hidden, and the reset flag keeps a later leave from starting one.
    iMouseInside = false;
    if (iOpacityTimer != nullptr)
        iOpacityTimer->stop();
    if (iLeaveTimer != nullptr)
        iLeaveTimer->stop();
    QDialog::setVisible(false);
}

void RoundDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QDialog::mousePressEvent(event);
        return;
    }
    activateWindow();
    // Offset from the frame's top-left corner to the cursor; a press less than 30 pixels below the
    // top starts a drag.
    iDragOffset = event->globalPos() - frameGeometry().topLeft();
    iDragging = iDragOffset.y() < DRAG_BAND;
    // After a press, leaving does not start the fade until the mouse enters again.
    iMouseInside = false;
    event->accept();
}

void RoundDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Any button state other than the left button alone ends the drag.
    if (event->buttons() != Qt::LeftButton)
    {
        iDragging = false;
        return;
    }
    if (iDragging)
    {
        move(event->globalPos() - iDragOffset);
        event->accept();
    }
}

void RoundDialog::enterEvent(QEvent* event)
{
    QDialog::enterEvent(event);
    if (!iFadeOnLeave)
        return;
    // Entering cancels a pending or running fade and shows the dialog fully opaque at once.
    iMouseInside = true;
    if (iLeaveTimer != nullptr)
        iLeaveTimer->stop();
    if (iOpacityTimer != nullptr)
        iOpacityTimer->stop();
    setOpacity(1.0);
    iLeaveDelayMs = 2000;
}

void RoundDialog::leaveEvent(QEvent* event)
{
    QDialog::leaveEvent(event);
    // A leave counts only after an enter seen with fading switched on.
    if (!iFadeOnLeave || !iMouseInside)
        return;
    iMouseInside = false;
    restart(iLeaveTimer, &RoundDialog::onLeaveTimeout, true, iLeaveDelayMs);
}

// The leave delay is over, so the repeating fade steps begin.
void RoundDialog::onLeaveTimeout() { restart(iOpacityTimer, &RoundDialog::onOpacityTimeout, false, FADE_STEP_MS); }

// A timer is created and connected on first use only, so repeated restarts never add connections.
void RoundDialog::restart(QTimer*& timer, void (RoundDialog::*onTimeout)(), bool singleShot, int msec)
{
    if (timer != nullptr)
    {
        timer->stop();
    }
    else
    {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, onTimeout);
    }
    timer->setSingleShot(singleShot);
    timer->start(msec);
}

void RoundDialog::onOpacityTimeout()
{
    // Example: with opacity 0.0138, 0.7 times it gives 0.0097, which is below 0.01, so the fade
    // ends.
    const double opacity = iOpacity * FADE_FACTOR;
    if (opacity >= FADED)
    {
        setOpacity(opacity);
        return;
    }
    if (iOpacityTimer != nullptr)
        iOpacityTimer->stop();
    if (iCloseWhenFaded)
        emit closeDialog();
    else
        hide();
}

void RoundDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The four corners cut off diagonally by 3 pixels.
    const QPolygon outline({QPoint(0, 3), QPoint(3, 0), QPoint(w - 4, 0), QPoint(w, 3), QPoint(w, h - 4),
                            QPoint(w - 4, h), QPoint(3, h), QPoint(0, h - 4), QPoint(0, 3)});
    // The mask depends on the size, so it is rebuilt on every resize.
    setMask(QRegion(outline, Qt::OddEvenFill));
    // Placing again after a resize keeps a grown dialog on the screen.
    placeAt(iAnchor);
}

void RoundDialog::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Outside a drag, any move snaps the dialog back to its computed place.
    if (!iDragging)
        placeAt(iAnchor);
}

void RoundDialog::taskbarPosition(QRect& rect, int& edge) const { MainWindow::getTaskbarPosition(rect, edge); }

void RoundDialog::placeAt(const QRect& anchor)
{
    iAnchor = anchor;
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // Setting the geometry and showing send move and resize events, which place again.
    if (iPlacing)
        return;
    Placement in;
    in.anchor = anchor;
    in.dialog = geometry();
    in.visible = isVisible();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The screen holding the anchor's top-left corner, with the primary screen as fallback. With
    // no screens at all the rectangles stay null.
    QScreen* screen = QGuiApplication::screenAt(anchor.topLeft());
    if (screen == nullptr)
        screen = primary;
    if (primary != nullptr)
        in.defaultScreen = primary->geometry();
    if (screen != nullptr)
        in.screen = screen->geometry();
    taskbarPosition(in.taskbar, in.taskbarEdge);

    // Set around setGeometry and show, whose move and resize events then only record the anchor.
    iPlacing = true;
    setGeometry(placement(in));
    show();
    activateWindow();
    iPlacing = false;
}

QRect RoundDialog::placement(const Placement& in)
{
    QRect dialog = in.dialog;
    // An invalid anchor centres the dialog by the default screen's size. A 1920×1080 screen and a
    // 400×300 dialog give (760, 390).
    if (!in.anchor.isValid())
    {
        dialog.moveTo(in.defaultScreen.width() / 2 - dialog.width() / 2,
                      in.defaultScreen.height() / 2 - dialog.height() / 2);
        return dialog;
    }
    const QRect& screen = in.screen;
    // The margin is 5 when the anchor's left edge is no further right than the screen and its top
    // is not above it; otherwise it is 25.
    const int margin = in.anchor.left() <= screen.right() && in.anchor.top() >= screen.top() ? 5 : 25;
    // Only a hidden dialog is moved above the anchor with the left edges aligned; a visible one
    // keeps its place and is only clamped.
    if (!in.visible)
    {
        dialog.moveBottom(in.anchor.top() - margin);
        dialog.moveLeft(in.anchor.left());
    }
    // Example: screen x 0..1919 and a 400-wide dialog at left 1700 (right 2099) is moved to right
    // 1899, left 1500.
    if (dialog.left() < screen.left() + SIDE_GAP)
        dialog.moveLeft(screen.left() + SIDE_GAP);
    if (dialog.right() > screen.right() - SIDE_GAP)
        dialog.moveRight(screen.right() - SIDE_GAP);
    // Example: screen bottom 1079, margin 5 and an anchor spanning 23 rows give 1079 − 1 − 5 − 23
    // = 1050.
    const int maximumBottom = screen.bottom() - 1 - margin - (in.anchor.bottom() - in.anchor.top());
    if (dialog.bottom() > maximumBottom)
        dialog.moveBottom(maximumBottom);
    // Without a taskbar rectangle there is nothing to keep clear of.
    const QRect& taskbar = in.taskbar;
    if (taskbar.isValid())
    {
        // A taskbar taller than wide stands at the left or right. The dialog is pushed against its
        // inner edge whether or not they overlap, and the same happens below for a top or bottom
        // bar.
        if (taskbar.height() > taskbar.width())
        {
            if (taskbar.left() <= screen.left())
                dialog.moveLeft(taskbar.right());
            else
                dialog.moveRight(taskbar.left());
        }
        else if (taskbar.top() <= screen.top())
        {
            dialog.moveTop(taskbar.bottom());
        }
        else
        {
            dialog.moveBottom(taskbar.top());
        }
    }
    // With a top taskbar the dialog stays below it. Otherwise it stays at least one anchor height
    // plus the margin below the screen's top.
    const int minimumTop =
        in.taskbarEdge == EDGE_TOP ? taskbar.bottom() : screen.top() + in.anchor.height() + margin;
    if (dialog.top() < minimumTop)
        dialog.moveTop(minimumTop);
    return dialog;
}
