#include "SubmitCrashDialog.h"

#include "CrashLogBundler.h"
#include "ui_SubmitCrashDialog.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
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
    for (const QString& path : getFiles())
    {
        if (path.endsWith(QLatin1String(".dmp"), Qt::CaseSensitive) && !QFileInfo::exists(path + iTextExtension))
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
        {
            // The text shows the dump's memory map: the user's alone, as the dump is.
            QFile file(text);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            {
                Logger::LogWarning(where, QStringLiteral("Cannot write %1").arg(text));
                continue;
            }
        }
        iToolText = text;
        iTool = new QProcess(this);
        iTool->setStandardOutputFile(text, QIODevice::Truncate);
        iTool->setStandardErrorFile(QProcess::nullDevice());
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

void SubmitCrashDialog::onToolEnded()
{
    // Only the running tool is connected.
    QProcess* tool = iTool;
    if (tool == nullptr)
        return;
    iTool = nullptr;
    tool->disconnect(this);
    if (tool->error() == QProcess::FailedToStart || tool->exitStatus() != QProcess::NormalExit || tool->exitCode() != 0)
    {
        Logger::LogWarning("SubmitCrashDialog::onOpenFolder",
                           QStringLiteral("The dump-to-text tool failed on %1: %2")
                               .arg(iToolText, tool->error() == QProcess::FailedToStart
                                                   ? tool->errorString()
                                                   : QStringLiteral("exit code %1").arg(tool->exitCode())));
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
    QFile::remove(iToolText);
    iToolText.clear();
    iUi->pushButtonFolder->setEnabled(true);
}
