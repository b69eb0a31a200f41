#pragma once

// What the tests of the watch window's file, result, firmware and reset work put in its way: last
// results of their own, a recorder of the pages it opens, and an answerer of its modal dialogs.

#include "OstrelUI/MessageDialog.h"
#include "TarrowExport/ITarrowExporter.h"

#include <QApplication>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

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
