#pragma once

#include <QDialog>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class CrashLogBundler;
class QProcess;

namespace Ui
{
class SubmitCrashDialog;
}

// Offers the previous run's crash reports: send them, look at them, or throw them away. Every
// answer carries the bundle as it lies in the dump folder at that moment. "View Report" first has
// the dump-to-text tool (SystemConfig::GetMinidumpDumpExePath) write a text version beside each
// dump that has none, the dump's path the tool's one argument and its output the text (owner-only),
// one dump at a time while the window goes on answering; then it opens the dump folder. The text is
// a new file that this dialog creates and fills from the tool's output: where anything already lies
// at its name (a link among them) nothing is written and the failure is logged. An answer
// meanwhile stops the tool and drops the text it was writing.
class SubmitCrashDialog : public QDialog
{
    Q_OBJECT
public:
    SubmitCrashDialog(CrashLogBundler* bundler, const QString& textExtension, QWidget* parent);
    ~SubmitCrashDialog() override;

    // At least one crash dump lies in the dump folder.
    bool hasReports() const;
    QList<QString> getFiles() const;
    // "View Report" is still making text versions.
    bool isConvertingDumps() const;

signals:
    void submitCrashReports(QList<QString> aFiles);
    void cancel(QList<QString> aFiles);
    // The text versions are made and the dump folder was handed to the desktop.
    void folderOpened();

public slots:
    void onCancel();
    void onSubmit();
    void onOpenFolder();

protected:
    // The window's close button counts as "CANCEL"; a close of the hidden dialog says nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void convertNext();
    void takeToolOutput();
    void onToolEnded();
    void stopConverting();

    Ui::SubmitCrashDialog* iUi;
    QString iTextExtension;
    QPointer<CrashLogBundler> iBundler;
    QProcess* iTool = nullptr;
    QString iToolText;
    // The text being written, open while the tool runs.
    QFile iText;
    QString iTextError;
    QStringList iPendingDumps;
};
