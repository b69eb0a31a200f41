#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CrashLogBundler;

// Offers the previous run's crash reports for sending. The dialog's page comes with the crash
// report work; it already answers with the list of report files.
class SubmitCrashDialog : public QDialog
{
    Q_OBJECT
public:
    SubmitCrashDialog(CrashLogBundler* bundler, const QString& textExtension, QWidget* parent);
    ~SubmitCrashDialog() override;

    QList<QString> getReportFiles() const;
    // At least one crash dump was found.
    bool hasReports() const;

signals:
    void submitCrashReports(QList<QString> aFiles);
    void cancel(QList<QString> aFiles);

private:
    CrashLogBundler* iBundler;
    QString iTextExtension;
};
