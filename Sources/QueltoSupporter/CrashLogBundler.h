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
    // Each log kept is at most its last this many bytes: the end is where the crash is, and a log
    // that grew without bound must not cost its size again at every start.
    static constexpr qint64 MAX_LOG_COPY_BYTES = 4 * 1024 * 1024;

    CrashLogBundler(const QString& minidumpFolder, const QString& userDataFolder, QObject* parent = nullptr);
    ~CrashLogBundler() override;

    void setMaxLogCopyBytes(qint64 bytes);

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
    qint64 iMaxLogCopyBytes = MAX_LOG_COPY_BYTES;
};
