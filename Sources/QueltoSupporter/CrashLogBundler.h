#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The previous run's crash reports: the dump files that the crash handler left in the dump folder
// and the copies of that run's logs kept beside them. Start-up calls collectLogs once, before the
// log is opened for the new run; every other answer is read from the dump folder when asked, so
// that the bundle is what lies there when the user answers. Another process may leave links in the
// folder: the bundle holds regular files only, and nothing is read or written through a link.
class CrashLogBundler : public QObject
{
    Q_OBJECT
public:
    // Each log kept is at most its last this many bytes: the end is where the crash is, and a log
    // that grew without bound must not cost its size again at every start.
    static constexpr qint64 MAX_LOG_COPY_BYTES = 4 * 1024 * 1024;

    CrashLogBundler(const QString& dumpFolder, const QString& logFolder, QObject* parent = nullptr);
    ~CrashLogBundler() override;

    void setMaxLogCopyBytes(qint64 bytes);

    QString dumpFolder() const;
    // Full paths of the regular files (no links) directly in the dump folder whose names end with
    // ".dmp" (case-sensitive), by name.
    QList<QString> dumpFiles() const;
    // For "Log.txt" then "Log.prev.txt", the dump folder's copy when it is a regular file.
    QList<QString> logCopies() const;
    bool hasReports() const;
    // The bundle: dumpFiles, then logCopies.
    QList<QString> getFiles() const;
    // With at least one dump, replaces the copies of the logs in the dump folder by the logs'
    // last bytes; whatever lay at a copy's name is removed first (a link itself), and the copy is
    // a new file, so failures leave that copy out. Without a dump nothing is copied.
    void collectLogs();
    // Removes each listed file that lies directly in the dump folder, and the text version beside
    // it (the path followed by textSuffix) when there is one, logging each under "where"; a path
    // elsewhere is left alone. A link is removed itself, never what it points at. A file that
    // cannot be removed stays for the next start.
    void deleteReports(const QList<QString>& files, const QString& textSuffix, const char* where) const;

private:
    QString iDumpFolder;
    QString iLogFolder;
    QStringList iLogNames;
    qint64 iMaxLogCopyBytes = MAX_LOG_COPY_BYTES;
};
