#include "SubmitCrashDialog.h"

#include "CrashLogBundler.h"

SubmitCrashDialog::SubmitCrashDialog(CrashLogBundler* bundler, const QString& textExtension, QWidget* parent)
    : QDialog(parent), iBundler(bundler), iTextExtension(textExtension)
{
}

SubmitCrashDialog::~SubmitCrashDialog() = default;

QList<QString> SubmitCrashDialog::getReportFiles() const
{
    return iBundler != nullptr ? iBundler->getReportFiles() : QList<QString>();
}

bool SubmitCrashDialog::hasReports() const { return iBundler != nullptr && !iBundler->getDumpFiles().isEmpty(); }
