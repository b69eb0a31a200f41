#pragma once

// The controller started without a configuration contact, with watches that arrive by its slots
// and get real watch windows; what the tests of a watch's road through the controller share.
#include "ControllerFixture.h"
#include "WatchMainWindow.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class WatchControllerTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The pending uploads and activities of this run lie in its own home.
        ExportHelper::setHomePath(folders.home());
        startQuietly();
    }
    void TearDown() override
    {
        // The windows have no parent: each goes with its session, and its threads with it.
        QList<QPointer<QObject>> windows;
        QList<SessionID> withWindows;
        const QMap<SessionID, ConnectedWatch> watches = MainWindowTestAccess::watches(*controller);
        for (auto watch = watches.constBegin(); watch != watches.constEnd(); ++watch)
        {
            if (watch->iWatchWindow == nullptr)
                continue;
            windows << QPointer<QObject>(watch->iWatchWindow);
            withWindows << watch.key();
        }
        for (const SessionID& id : qAsConst(withWindows))
            controller->onSessionDisconnected(id);
        for (const QPointer<QObject>& window : windows)
            EXPECT_TRUE(waitForDeletion(window, 5000));
        ControllerTest::TearDown();
        ExportHelper::setHomePath(QString());
    }

    void configure(bool aConfigured = true)
    {
        MainWindowTestAccess::configService(*controller)->setConfigured(aConfigured);
    }
    // A watch whose session was created: its window is made and shown.
    WatchMainWindow* arrive(const SessionID& aID)
    {
        controller->onSessionCreated(aID);
        return window(aID);
    }
    WatchMainWindow* window(const SessionID& aID)
    {
        return MainWindowTestAccess::watches(*controller).value(aID).iWatchWindow;
    }
    // What the controller knows of the watch: empty until the session described it.
    FitnessDeviceInfo deviceInfo(const SessionID& aID)
    {
        return MainWindowTestAccess::watches(*controller).value(aID).iDeviceInfo.value_or(FitnessDeviceInfo());
    }
    static QByteArray preferencesNamed(const QString& aWatchName)
    {
        PreferenceData preferences;
        preferences.watchName = aWatchName;
        return streamPreferenceData(preferences);
    }
    static FitnessDeviceInfo device(const SessionID& aID, const std::string& aProductId = "0x00001200")
    {
        FitnessDeviceInfo info(aID.getUniqueWString());
        info.setProductId(aProductId);
        info.setSwVersion("1.2.3");
        return info;
    }
};

// Closes the modal box that opens next, after it has shown; the box's texts are kept.
struct ModalCloser
{
    QStringList texts;
    QObject context; // a timer still waiting goes with the closer
    void arm(int aDelayMs = 100)
    {
        QTimer::singleShot(aDelayMs, &context, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->accept();
            }
        });
    }
};
