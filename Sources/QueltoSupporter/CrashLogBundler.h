#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Gathers the previous run's crash dumps and, when there are any, keeps that run's logs beside
// them, before the new run's log replaces them. Offering and sending the reports come later.
class CrashLogBundler : public QObject
{
    Q_OBJECT
public:
    CrashLogBundler(const QString& minidumpFolder, const QString& userDataFolder, QObject* parent = nullptr);
    ~CrashLogBundler() override;

    // Call before the log is opened for the new run.
    void gatherFiles();
    QStringList getDumpFiles() const;
    // The dumps and the logs kept with them.
    QStringList getReportFiles() const;

private:
    QString iMinidumpFolder;
    QString iUserDataFolder;
    QStringList iDumpFiles;
    QStringList iLogFiles;
};
