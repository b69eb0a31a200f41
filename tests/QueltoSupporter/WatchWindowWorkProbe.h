#pragma once

// Sets and reads the watch window's counters and flags, through its helpers, for the tests of
// its file, result, firmware and reset work, and answers its modal dialogs.
#include "WatchMainWindow.h"
#include "WatchWindow/WatchErrorReports.h"
#include "WatchWindow/WatchFileRoad.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"

#include "OstrelUI/MessageDialog.h"
#include "TarrowExport/ITarrowExporter.h"
#include "TarrowExport/QueuedTarrowExporter.h"

#include <QApplication>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>

class WatchWindowWorkProbe
{
public:
    explicit WatchWindowWorkProbe(WatchMainWindow* aWindow) : w(aWindow) {}

    int activitiesLeft() const { return w->iFileRoad->activitiesLeft(); }
    int activityTotal() const { return w->iFileRoad->activityTotal(); }
    int activityErrors() const { return w->iFileRoad->activityErrors(); }
    int uploadResultsProcessed() const { return w->iFileRoad->uploadResultsProcessed(); }
    int stepFilesReceived() const { return w->iFileRoad->stepFilesReceived(); }
    int openUploadRequests() const { return w->iFileRoad->openUploads(); }
    bool hasPreferences() const { return w->iWatch.preferences != nullptr; }
    bool factoryReset() const { return w->iFirmware->factoryReset(); }
    void setFactoryReset(bool aOn) { w->iFirmware->setFactoryReset(aOn); }
    int lastFirmwareErrorType() const { return w->iFirmware->lastErrorType(); }
    bool anonymousReportsStopped() const { return w->iErrorReports->anonymousReportsStopped(); }
    void setMode(int aMode) { w->iWatch.mode = aMode; }
    void setRecovery(bool aOn) { w->iWatch.recoveryMode = aOn; }
    void setDevice(const FitnessDeviceInfo& aDevice) { w->iWatch.device = aDevice; }
    void setGolfUpdate(bool aOn) { w->iGolf->state().golfUpdate = aOn; }
    void addGolfMapFile() { w->iGolf->state().mapFiles.append({QStringLiteral("0x00b00005"), QByteArray("course")}); }
    // Null gives the results back to the watch's exporter.
    void setLastResults(ITarrowExporter* aResults)
    {
        w->iFileRoad->setLastResults(aResults ? aResults : static_cast<ITarrowExporter*>(w->iExporter));
    }
    // The window starts it for watches with music; the tests start it where they need it.
    void startMusicThread() { w->iMusicThread->start(); }
    bool musicThreadRunning() const { return w->iMusicThread && w->iMusicThread->isRunning(); }
    MessageDialog* uploadErrorDialog() const { return w->iUploadErrorDialog; }
    const FirmwareChecker::FirmwareUpdateInfo& firmwareInfo() const { return w->iFirmware->info(); }

private:
    WatchMainWindow* w;
};

// Last results that a test sets, in place of the watch's exporter's.
class FakeLastResults : public ITarrowExporter
{
public:
    void setDeviceInfo(const FitnessDeviceInfo&) override {}
    QString getLastResult(const QString& aExporterName) const override { return results.value(aExporterName); }
    void clearLastResults() override
    {
        results.clear();
        ++clears;
    }

    QHash<QString, QString> results;
    int clears = 0;
};

// The desktop's URL handler for the tests: records what the window asks it to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& aUrl) { opened << aUrl.toString(); }
};

// Answers every modal MessageDialog that opens from now on with the answer's result (1 accepts,
// 0 rejects); the answer may also do something else meanwhile, such as close the window. Each
// dialog's title and message are kept.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(std::function<int(MessageDialog&)> aAnswer) : iAnswer(std::move(aAnswer))
    {
        iTimer.setInterval(20);
        QObject::connect(&iTimer, &QTimer::timeout, [this]() {
            auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog == iAnswering)
                return;
            iAnswering = dialog;
            titles << dialog->title();
            messages << dialog->message();
            shots << dialog->grab();
            const int result = iAnswer(*dialog);
            if (result >= 0 && iAnswering)
                iAnswering->done(result);
            // The upload error dialog opens again as the same object.
            iAnswering.clear();
        });
        iTimer.start();
    }

    QStringList titles;
    QStringList messages;
    QList<QPixmap> shots;

private:
    std::function<int(MessageDialog&)> iAnswer;
    QPointer<MessageDialog> iAnswering;
    QTimer iTimer;
};
