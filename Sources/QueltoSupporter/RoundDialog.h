#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

class QTimer;

// The frameless dialog base of the program's small windows: cut corners, dragged by its top 30
// pixels, placed beside the tray icon it belongs to, and (when asked) faded out a while after the
// mouse leaves it, to hide or to ask its owner to close it.
class RoundDialog : public QDialog
{
    Q_OBJECT
public:
    // What placeAt works from: the anchor, the dialog's geometry, the screens and the taskbar.
    struct Placement
    {
        QRect anchor;
        QRect dialog;
        bool visible = false;
        QRect screen;        // the screen that holds the anchor's top-left corner
        QRect defaultScreen; // used for a null anchor
        QRect taskbar;       // null when there is none
        int taskbarEdge = -1;
    };

    RoundDialog(bool fadeOnLeave, bool closeWhenFaded, QWidget* parent);
    ~RoundDialog() override;

    void setVisible(bool visible) override;
    // Keeps the anchor (the tray icon's geometry) and moves the dialog beside it, on screen and
    // clear of the taskbar; a null anchor centres it. Then shows and activates it.
    void placeAt(const QRect& anchor);
    QRect anchor() const;

    // The geometry placeAt gives; rectangles have inclusive edges.
    static QRect placement(const Placement& in);

signals:
    void closeDialog();

public slots:
    void onLeaveTimeout();
    void onOpacityTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The taskbar's rectangle and edge (0 bottom, 1 left, 2 right, 3 top, -1 unknown).
    virtual void taskbarPosition(QRect& rect, int& edge) const;

private:
    void setOpacity(double opacity);
    // Stops the timer, made first when missing, and starts it again.
    void restart(QTimer*& timer, void (RoundDialog::*onTimeout)(), bool singleShot, int msec);

    QRect iAnchor;
    QPoint iDragOffset;
    QTimer* iLeaveTimer = nullptr;
    QTimer* iOpacityTimer = nullptr;
    int iLeaveDelayMs = 2000;
    bool iMouseInside = false;
    bool iDragging = false;
    bool iFadeOnLeave;
    bool iCloseWhenFaded;
    // The window keeps its opacity in 1/255 steps; the fade multiplies the value it set.
    double iOpacity = 1.0;
    bool iPlacing = false;
};
