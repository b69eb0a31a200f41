#pragma once

// What the tray controller's source files share: connections by signature text, log helpers and
// the tray's images.
#include "TarrowBase/Logger.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <initializer_list>

namespace ControllerLinks
{
const QString TRAY_TRANSFER = QStringLiteral(":/resources/SystemTray/TRAY_ICO_TRANSFER_01.png");
const QString TRAY_IDLE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_idle.png");
const QString TRAY_OFFLINE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_noconnet.png");
const QString TRAY_ALERT = QStringLiteral(":/resources/SystemTray/TRAY_ICO_alert.png");

// A watch's state in the controller, from its session's creation to a fatal error.
constexpr int STATE_CREATED = 0;
constexpr int STATE_DEVICE_INFO = 1; // waiting for the configuration or the program-update check
constexpr int STATE_RECOVERY = 2;
constexpr int STATE_FIRST_USE = 3;
constexpr int STATE_CHARGING = 4; // normal use
constexpr int STATE_UPDATING = 5; // firmware update
constexpr int STATE_JOBS = 6;
constexpr int STATE_EXPORTING = 7;
constexpr int STATE_FATAL = 8;

// One connection by signature text: SIGNAL(...) and SLOT(...) of the macros.
struct Link
{
    const char* signal;
    const char* slot;
};

inline void connectAll(QObject* sender, QObject* receiver, std::initializer_list<Link> links,
                       Qt::ConnectionType type = Qt::AutoConnection)
{
    for (const Link& link : links)
    {
        if (!QObject::connect(sender, link.signal, receiver, link.slot, type))
            Logger::LogError(0, "MainWindow::connect", QStringLiteral("%1 -> %2").arg(QLatin1String(link.signal + 1),
                                                                                       QLatin1String(link.slot + 1)));
    }
}

inline QString muidOf(const SessionID& aID) { return QString::fromStdWString(aID.getUniqueWString()); }

// A watch's window to the front, when it has one.
inline void bringForward(QWidget* window)
{
    if (window == nullptr)
        return;
    window->raise();
    window->activateWindow();
    window->show();
    window->setFocus(Qt::OtherFocusReason);
}
}
