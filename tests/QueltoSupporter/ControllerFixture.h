#pragma once

// The tray controller made in this process with folders of its own, and what its tests share.
#include "CrashLogBundler.h"
#include "MainWindow.h"
#include "Screenshots.h"
#include "ShellFolders.h"

#include "QueltoSupporterCore/SupporterManager.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowExport/Uploader.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

// The controller's own members that its tests look at or set, and its watch records.
struct MainWindowTestAccess
{
    static QMap<SessionID, ConnectedWatch>& watches(MainWindow& w) { return w.iWatches; }
    static QMap<SessionID, KeptWatch>& keptWatches(MainWindow& w) { return w.iKeptWatches; }
    static void setWaitForWatch(MainWindow& w, bool wait) { w.iWaitForWatch = wait; }
    static bool isOnline(const MainWindow& w) { return w.iOnline; }
    static QString pingHost(const MainWindow& w) { return w.iPingHost; }
    static void setPingHost(MainWindow& w, const QString& host) { w.iPingHost = host; }
    // The preferences dialog or another of the controller's own, as its work would set it.
    static void setCurrentDialog(MainWindow& w, QWidget* dialog) { w.iCurrentDialog = dialog; }
    static ConfigService* configService(const MainWindow& w) { return w.iConfigService; }
    static RetryExporter*& retryExporter(MainWindow& w) { return w.iRetryExporter; }
    static int sessionCount(const MainWindow& w) { return w.iSessionCount; }
    static const DeviceNav* deviceNav(const MainWindow& w) { return w.iDeviceNav; }
    static void createRetryUploaders(MainWindow& w) { w.createRetryUploaders(); }
    static QWidget* currentDialog(const MainWindow& w) { return w.iCurrentDialog; }
    static QList<QTranslator*> translators(const MainWindow& w) { return w.iTranslators; }
    // As before the first start of the process: the next start takes the locale as it finds it.
    static void forgetInterfaceLanguage() { MainWindow::rememberedLocale().reset(); }
};

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.useInThisProcess();
        // No configuration address: the start-up fetch fails at once, without a server.
        SystemConfig::SetDefaultConfigUrl(QString());
        SystemConfig::SetForceCommands({});
        // No host to reach: the internet test and the detector stay quiet unless a test says.
        SystemConfig::SetDefaultPingHost(QString());
        hidden = new QMainWindow();
        bundler = new CrashLogBundler(dumps(), folders.userData());
        controller = new MainWindow(new SupporterManager(), {}, bundler, hidden);
    }
    void TearDown() override
    {
        delete hidden;
        SystemConfig::SetForceCommands({});
    }

    // Starts without asking the configuration service.
    void startQuietly()
    {
        MainWindowTestAccess::setWaitForWatch(*controller, true);
        controller->Start();
    }
    // The current icon: a restart's old one goes first.
    QSystemTrayIcon* trayIcon() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controller->findChild<QSystemTrayIcon*>();
    }
    // The crash dumps of an earlier run.
    QString dumps() const { return folders.cache() + QStringLiteral("/Minidumps"); }
    // The record of a connected watch, made when missing as the watch's arrival makes it.
    ConnectedWatch& record(const SessionID& id) { return MainWindowTestAccess::watches(*controller)[id]; }
    bool connected(const SessionID& id) const { return MainWindowTestAccess::watches(*controller).contains(id); }
    // The watch's state, -1 when the controller keeps no record of it.
    int state(const SessionID& id) const
    {
        const auto watch = MainWindowTestAccess::watches(*controller).constFind(id);
        return watch == MainWindowTestAccess::watches(*controller).constEnd() ? -1 : int(watch->iSessionState);
    }
    void setState(const SessionID& id, int value) { record(id).iSessionState = WatchState(value); }
    // The store of pending uploads, as the controller's uploader holds it.
    PendingUploadsStore* pendingUploads() const { return controller->findChild<Uploader*>()->getUploadsStore(); }

    ShellFolders folders;
    QMainWindow* hidden = nullptr;
    MainWindow* controller = nullptr;
    CrashLogBundler* bundler = nullptr;
};

// The menu's entries by text, "-" for a separator.
inline QStringList menuEntries(const QMenu* menu)
{
    QStringList entries;
    if (menu == nullptr)
        return entries;
    for (const QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// Whether the icon shows the resource's image.
inline bool showsImage(const QSystemTrayIcon* icon, const QString& resource)
{
    const QSize size(16, 16);
    return icon != nullptr && !icon->icon().isNull()
           && icon->icon().pixmap(size).toImage() == QIcon(resource).pixmap(size).toImage();
}

namespace Tray
{
const QString IDLE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_idle.png");
const QString TRANSFER = QStringLiteral(":/resources/SystemTray/TRAY_ICO_TRANSFER_01.png");
const QString OFFLINE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_noconnet.png");
const QString ALERT = QStringLiteral(":/resources/SystemTray/TRAY_ICO_alert.png");
}
