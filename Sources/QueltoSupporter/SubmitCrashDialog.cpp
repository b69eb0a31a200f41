#include "SubmitCrashDialog.h"

#include "CrashLogBundler.h"
#include "ui_SubmitCrashDialog.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/RegularFile.h"
#include "TarrowBase/SystemConfig.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QUrl>

SubmitCrashDialog::SubmitCrashDialog(CrashLogBundler* bundler, const QString& textExtension, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      iUi(new Ui::SubmitCrashDialog),
      iTextExtension(textExtension),
      iBundler(bundler)
{
    Logger::LogInformation("SubmitCrashDialog::SubmitCrashDialog", QString());
    iUi->setupUi(this);
    setModal(false);
    connect(iUi->pushButtonFolder, &QPushButton::clicked, this, &SubmitCrashDialog::onOpenFolder);
    connect(iUi->pushButtonCancel, &QPushButton::clicked, this, &SubmitCrashDialog::onCancel);
    connect(iUi->pushButtonSubmit, &QPushButton::clicked, this, &SubmitCrashDialog::onSubmit);
}

SubmitCrashDialog::~SubmitCrashDialog()
{
    stopConverting();
    delete iUi;
}

bool SubmitCrashDialog::hasReports() const { return !iBundler.isNull() && iBundler->hasReports(); }

QList<QString> SubmitCrashDialog::getFiles() const
{
    return iBundler.isNull() ? QList<QString>() : iBundler->getFiles();
}

bool SubmitCrashDialog::isConvertingDumps() const { return iTool != nullptr || !iPendingDumps.isEmpty(); }

void SubmitCrashDialog::onSubmit()
{
    stopConverting();
    hide();
    emit submitCrashReports(getFiles());
}

void SubmitCrashDialog::onCancel()
{
    stopConverting();
    hide();
    emit cancel(getFiles());
}

void SubmitCrashDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!isVisible())
        return;
    stopConverting();
    emit cancel(getFiles());
}

void SubmitCrashDialog::onOpenFolder()
{
    if (isConvertingDumps())
        return;
    const QList<QString> dumps = iBundler.isNull() ? QList<QString>() : iBundler->dumpFiles();
    for (const QString& path : dumps)
    {
        // A text version is a regular file; anything else at its name is tried, refused and logged.
        if (!RegularFile::isRegular(path + iTextExtension))
            iPendingDumps << path;
    }
    iUi->pushButtonFolder->setEnabled(false);
    convertNext();
}

void SubmitCrashDialog::convertNext()
{
    const char* const where = "SubmitCrashDialog::onOpenFolder";
    while (!iPendingDumps.isEmpty())
    {
        const QString dump = iPendingDumps.takeFirst();
        const QString tool = SystemConfig::GetMinidumpDumpExePath();
        if (tool.isEmpty())
        {
            Logger::LogWarning(where, QStringLiteral("No dump-to-text tool"));
            iPendingDumps.clear();
            break;
        }
        const QString text = dump + iTextExtension;
        Logger::LogInformation(where, QStringLiteral("Generate %1").arg(text));
        // The text shows the dump's memory map: the user's alone, as the dump is. A new file only:
        // whatever lies at the name (a text kept from before, a link, a folder) stays untouched.
        QString error;
        if (!RegularFile::createNew(iText, text, &error))
        {
            Logger::LogWarning(where, QStringLiteral("Cannot write %1: %2").arg(text, error));
            continue;
        }
        iToolText = text;
        iTextError.clear();
        iTool = new QProcess(this);
        // The output comes through the pipe into the file made above: nothing opens the name again.
        iTool->setStandardErrorFile(QProcess::nullDevice());
        connect(iTool, &QProcess::readyReadStandardOutput, this, &SubmitCrashDialog::takeToolOutput);
        connect(iTool, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &SubmitCrashDialog::onToolEnded);
        connect(iTool, &QProcess::errorOccurred, this, [this](QProcess::ProcessError aError) {
            // A tool that never started says nothing more.
            if (aError == QProcess::FailedToStart)
                onToolEnded();
        });
        iTool->start(tool, {dump});
        return;
    }
    iUi->pushButtonFolder->setEnabled(true);
    Logger::LogInformation(where, QStringLiteral("Open folder"));
    const QString folder = iBundler.isNull() ? QString() : iBundler->dumpFolder();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    emit folderOpened();
}

void SubmitCrashDialog::takeToolOutput()
{
    if (iTool == nullptr)
        return;
    const QByteArray output = iTool->readAllStandardOutput();
    // After a failed write the rest is only drained: the text is dropped at the end.
    if (!output.isEmpty() && iTextError.isEmpty() && iText.write(output) != output.size())
        iTextError = iText.errorString();
}

void SubmitCrashDialog::onToolEnded()
{
    // Only the running tool is connected.
    QProcess* tool = iTool;
    if (tool == nullptr)
        return;
    takeToolOutput();
    iTool = nullptr;
    tool->disconnect(this);
    iText.close();
    QString failure;
    if (tool->error() == QProcess::FailedToStart)
        failure = tool->errorString();
    else if (tool->exitStatus() != QProcess::NormalExit || tool->exitCode() != 0)
        failure = QStringLiteral("exit code %1").arg(tool->exitCode());
    else if (!iTextError.isEmpty())
        failure = QStringLiteral("cannot write the text: %1").arg(iTextError);
    if (!failure.isEmpty())
    {
        Logger::LogWarning("SubmitCrashDialog::onOpenFolder",
                           QStringLiteral("The dump-to-text tool failed on %1: %2").arg(iToolText, failure));
        // No text version, so that the next "View Report" tries again.
        QFile::remove(iToolText);
    }
    tool->deleteLater();
    iToolText.clear();
    convertNext();
}

void SubmitCrashDialog::stopConverting()
{
    iPendingDumps.clear();
    if (iTool == nullptr)
        return;
    QProcess* tool = iTool;
    iTool = nullptr;
    tool->disconnect(this);
    tool->kill();
    tool->waitForFinished(5000);
    delete tool;
    // What it wrote so far is no text version.
    iText.close();
    QFile::remove(iToolText);
    iToolText.clear();
    iUi->pushButtonFolder->setEnabled(true);
}
