#pragma once

// Sets and reads the watch window's counters and flags for the tests of its file, result,
// firmware and reset work, and answers its modal dialogs.
#include "WatchMainWindow.h"

#include "OstrelUI/MessageDialog.h"
#include "TarrowExport/ITarrowExporter.h"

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

    int activitiesLeft() const { return w->iActivitiesLeft; }
    int activityTotal() const { return w->iActivityTotal; }
    int activityErrors() const { return w->iActivityErrors; }
    int uploadResultsProcessed() const { return w->iUploadResultsProcessed; }
    int stepFilesReceived() const { return w->iStepFilesReceived; }
    int openUploadRequests() const { return w->iUploadRequests.size(); }
    int openStepUploadRequests() const { return w->iStepFileUploadRequests.size(); }
    bool hasPreferences() const { return w->iPreferences != nullptr; }
    bool factoryReset() const { return w->iFactoryReset; }
    void setFactoryReset(bool aOn) { w->iFactoryReset = aOn; }
    int lastFirmwareErrorType() const { return w->iLastFirmwareErrorType; }
    bool anonymousReportsStopped() const { return w->iStopAnonymousReports; }
    void setMode(int aMode) { w->iMode = aMode; }
    void setRecovery(bool aOn) { w->iRecoveryMode = aOn; }
    void setDevice(const FitnessDeviceInfo& aDevice) { w->iDeviceInfo = aDevice; }
    void setGolfUpdate(bool aOn) { w->iGolfUpdate = aOn; }
    void addGolfMapFile() { w->iGolfMapFiles.append({QStringLiteral("0x00b00005"), QByteArray("course")}); }
    void setLastResults(ITarrowExporter* aResults) { w->iLastResults = aResults; }
    // The window starts it for watches with music; the tests start it where they need it.
    void startMusicThread() { w->iMusicThread->start(); }
    bool musicThreadRunning() const { return w->iMusicThread && w->iMusicThread->isRunning(); }
    MessageDialog* uploadErrorDialog() const { return w->iUploadErrorDialog; }
    const FirmwareChecker::FirmwareUpdateInfo& firmwareInfo() const { return w->iFirmwareInfo; }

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
