/*
 * Gathers the export library's shared services. These are the folder layout below the home path
 * (per-watch day folders, ActiveUploads, Unprocessed and a hidden retry tree) and an atomic file
 * write through a held temporary, flush and rename. They also include a sweep of left-over
 * temporaries, sport-name tables, exporter checks over ExporterTable, network time-outs and
 * error-report strings. The home path and the sync hook are process-wide, each in a function-local
 * static behind its own mutex, so any thread may set or read them. Folder getters create the
 * folder they name, and each name part passes through safePathElement, so names from watches and
 * files add exactly one path level each.
 */
#include "Outbound/Road/ExportHelper.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/Road/ExporterTable.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Road/TemporaryFiles.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/TimeLayer.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/TarrowHelper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QSet>
#include <QSslError>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const char* const baseFolderName = "Quelto Stridely";
const char* const retryFolderName = ".retry";
const char* const unprocessedFolderName = "Unprocessed";
const char* const activeUploadsFolderName = "ActiveUploads";

// An empty path means QDir::homePath(), as getHomePath resolves it on every call.
struct HomePath
{
    QMutex mutex;
    QString path;
};

HomePath& homePath()
{
    static HomePath home;
    return home;
}

// Consulted before every real sync; a hook that returns false fails that sync.
struct SharedSyncHook
{
    QMutex mutex;
    ExportHelper::SyncHook hook;
};

SharedSyncHook& syncHook()
{
    static SharedSyncHook hook;
    return hook;
}

QString separator() { return QString(QDir::separator()); }

QString makeFolder(const QString& path)
{
    // Not reported here: the write into the folder fails and says so.
    QDir().mkpath(path);
    return path;
}

// The leading dot keeps the retry root out of the watch-folder scan in removeLeftoverTemporaries,
// because safePathElement never lets a name start with ".".
QString retryRoot() { return ExportHelper::getBaseDir() + separator() + QLatin1String(retryFolderName); }

std::tm localFields(qint64 utcSeconds) { return Util::TimeLayer::localTimeOrEpoch(utcSeconds); }

std::tm utcFields(qint64 seconds) { return Util::TimeLayer::utcTimeOrEpoch(seconds); }

// Names must not change with the user's locale: grouping or other digits would break them.
QString cNumber(int value, int width)
{
    // Example: cNumber(7, 2) gives "07". Width 0 leaves the value unpadded, and rightJustified
    // never cuts, so 2024 with width 2 stays "2024".
    return QLocale::c().toString(value).rightJustified(width, QLatin1Char('0'));
}

// yyyy-MM-dd
QString datePart(const std::tm& time)
{
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 124, tm_mon 2 and tm_mday 5 give
    // "2024-03-05".
    return cNumber(time.tm_year + 1900, 0) + QLatin1Char('-') + cNumber(time.tm_mon + 1, 2) + QLatin1Char('-')
           + cNumber(time.tm_mday, 2);
}

// HH-mm-ss
QString timePart(const std::tm& time)
{
    return cNumber(time.tm_hour, 2) + QLatin1Char('-') + cNumber(time.tm_min, 2) + QLatin1Char('-')
           + cNumber(time.tm_sec, 2);
}

QString dataFileBeside(const QString& folder, const QString& watchName, const char* fileName)
{
    // Gives "<folder>/<safe watch name>/<fileName>".
    return folder + separator() + ExportHelper::safePathElement(watchName) + separator() + QLatin1String(fileName);
}

QString dataFileOfRetryExport(const QString& retryExportPath, const char* fileName)
{
    const QString grandparent = QFileInfo(QFileInfo(retryExportPath).path()).path();
    return QDir::toNativeSeparators(grandparent) + separator() + QLatin1String(fileName);
}

// Replaces the target in one step, so a reader never sees a half-written file.
bool renameOver(const QString& from, const QString& to, QString& error)
{
#ifdef Q_OS_WIN
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, and MOVEFILE_WRITE_THROUGH
    // makes the call wait until the move is flushed.
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = qt_error_string(static_cast<int>(GetLastError()));
    return false;
#else
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = qt_error_string(errno);
    return false;
#endif
}

// Pushes a file's, or a folder's, content to the disk: until then a crash or a power cut can
// lose what was written and renamed.
bool syncToDisk(const QString& path, bool folder, QString& error)
{
    // The hook is copied under the lock and called outside it, so a slow hook never blocks
    // setSyncHook.
    ExportHelper::SyncHook hook;
    {
        SharedSyncHook& shared = syncHook();
        QMutexLocker lock(&shared.mutex);
        hook = shared.hook;
    }
    if (hook && !hook(path, folder))
    {
        error = QStringLiteral("the sync failed");
        return false;
    }
#ifdef Q_OS_WIN
    // The rename was written through; a file is flushed through a handle that may write.
    if (folder)
        return true;
    // FlushFileBuffers needs a handle with write access; the share flags let handles that others
    // hold on the file stay open.
    const HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    if (!flushed)
        error = qt_error_string(static_cast<int>(GetLastError()));
    CloseHandle(file);
    return flushed;
#else
    // A folder is opened read-only with O_DIRECTORY, and an fsync on it commits the folder's
    // entries, including a rename into it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
    {
        error = qt_error_string(errno);
        return false;
    }
    int result = 0;
    // An fsync interrupted by a signal (EINTR) is retried.
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    // errno is saved before close, which may overwrite it.
    const int syncError = errno;
    ::close(fd);
    if (result != 0)
    {
        error = qt_error_string(syncError);
        return false;
    }
    return true;
#endif
}

// A temporary stays held until its writing is over, renamed or removed.
class HeldTemporary
{
public:
    explicit HeldTemporary(const QString& path) : mPath(path) {}
    // Runs on every return of writeFileAtomically once the temporary exists, including after a
    // writer exception has been caught.
    ~HeldTemporary() { TemporaryFiles::release(mPath); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

private:
    QString mPath;
};

// The export folders of a watch: its days, ActiveUploads and Unprocessed.
bool isExportSubfolder(const QString& name)
{
    if (name == QLatin1String(activeUploadsFolderName) || name == QLatin1String(unprocessedFolderName))
        return true;
    // datePart: digits, '-', two digits, '-', two digits.
    const int length = name.size();
    // Example: "2024-03-05" has length 10 with "-" at indices 7 and 4. The minimum length of 7
    // accepts a short year, as in "1-01-01".
    if (length < 7 || name.at(length - 3) != QLatin1Char('-') || name.at(length - 6) != QLatin1Char('-'))
        return false;
    for (int i = 0; i < length; ++i)
    {
        const QChar c = name.at(i);
        // Every character except the two dashes must be an ASCII digit, so a dash in the year part
        // is rejected.
        if (i != length - 3 && i != length - 6 && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return true;
}

// A requestInterruption on the thread running the sweep ends it at the next check.
bool stopRequested() { return QThread::currentThread()->isInterruptionRequested(); }
}

void ExportHelper::setHomePath(const QString& path)
{
    HomePath& home = homePath();
    QMutexLocker lock(&home.mutex);
    home.path = path;
}

QString ExportHelper::getHomePath()
{
    HomePath& home = homePath();
    QMutexLocker lock(&home.mutex);
    // An empty stored path falls back to QDir::homePath() at each call, so setHomePath(QString())
    // restores the default.
    return home.path.isEmpty() ? QDir::homePath() : home.path;
}

QString ExportHelper::getBaseDir() { return getHomePath() + separator() + QLatin1String(baseFolderName); }

QString ExportHelper::safePathElement(const QString& name)
{
    // An empty name would add no path level, so it becomes "_".
    if (name.isEmpty())
        return QStringLiteral("_");
    QString safe = name;
    for (QChar& c : safe)
    {
        // Separators of both platforms and control characters become "_", so the result is always
        // one path element: "a/b" gives "a_b".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Only the first character is changed: ".." gives "_.", and "..." gives "_..".
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    return safe;
}

QString ExportHelper::getAndCreateWatchFolder(const QString& watchName, const QString& subFolder)
{
    // Both parts are made path-element-safe, so the folder always lies exactly two levels below
    // the base folder.
    return makeFolder(getBaseDir() + separator() + safePathElement(watchName) + separator()
                      + safePathElement(subFolder));
}

QString ExportHelper::getUnprocessedDir(const PreferenceData& preferences)
{
    return getAndCreateWatchFolder(preferences.watchName, QLatin1String(unprocessedFolderName));
}

QString ExportHelper::getRetryDir(const QString& watchName)
{
    // An empty watch name gives the retry root itself, not "<retry>/_".
    if (watchName.isEmpty())
        return makeFolder(retryRoot());
    return makeFolder(retryRoot() + separator() + safePathElement(watchName));
}

QString ExportHelper::getActivityDir(const PreferenceData& preferences, const Workout::WorkoutInfo& activity)
{
    // The local start time is kept as if it were UTC.
    const std::tm day = utcFields(activity.getLocalStartTime(0).getSeconds());
    return getAndCreateWatchFolder(preferences.watchName, datePart(day));
}

QString ExportHelper::getExportFileName(const QString& extension, const PreferenceData& preferences,
                                        const QString& name, qint64 utcSeconds)
{
    // The day folder and the time in the name both come from local time. The extension is appended
    // as given, with any dot the caller includes, as in
    // "<base>/W/2024-03-05/Running_14-30-00.fit".
    const std::tm local = localFields(utcSeconds);
    return getAndCreateWatchFolder(preferences.watchName, datePart(local)) + QLatin1Char('/')
           + safePathElement(name) + QLatin1Char('_') + timePart(local) + extension;
}

QString ExportHelper::getExportFileName(const QString& extension, int sportIndex, const PreferenceData& preferences,
                                        const Workout::WorkoutInfo& activity)
{
    const Util::DateTime start = activity.getStartTime(0);
    // A parsed activity is named by the sport of sportIndex. An unparsed one goes to ActiveUploads
    // and is named by its start time, with the milliseconds unpadded, as in
    // "Workout_2024-03-05_14-30-00-7.fit".
    if (!activity.isUnparsed())
        return getExportFileName(extension, preferences, QLatin1String(getSportName(activity.getSport(sportIndex))),
                                 start.getSeconds());

    const std::tm local = localFields(start.getSeconds());
    return getAndCreateWatchFolder(preferences.watchName, QLatin1String(activeUploadsFolderName)) + separator()
           + QLatin1String("Workout_") + datePart(local) + QLatin1Char('_') + timePart(local) + QLatin1Char('-')
           + cNumber(start.getMilliseconds(), 0) + extension;
}

QString ExportHelper::getWatchNameFromExportName(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const QString base = QDir::toNativeSeparators(getBaseDir());
    // The path must be longer than the base plus one separator. The first element after that
    // prefix is taken, so "<base>/W/2024-03-05/f.fit" gives "W".
    if (native.length() <= base.length() + 1)
        return QString();
    const QString first = native.mid(base.length() + 1).section(QDir::separator(), 0, 0);
    return first.isEmpty() ? first : safePathElement(first);
}

QString ExportHelper::getRetryExportName(const QString& exportPath)
{
    // Cleaned and turned to "/" separators so that QFileInfo splits the path the same way on every
    // platform.
    const QFileInfo file(QDir::cleanPath(QDir::fromNativeSeparators(exportPath)));
    const QString day = QFileInfo(file.path()).fileName();
    const QString folder = makeFolder(retryRoot() + separator() + safePathElement(getWatchNameFromExportName(file.filePath()))
                                      + separator() + safePathElement(day));
    return folder + separator() + safePathElement(file.fileName());
}

QString ExportHelper::getRetryPreferencesName(const QString& retryExportPath)
{
    return dataFileOfRetryExport(retryExportPath, "preferences.dat");
}

QString ExportHelper::getRetryDeviceInfoName(const QString& retryExportPath)
{
    return dataFileOfRetryExport(retryExportPath, "deviceinfo.dat");
}

QString ExportHelper::getRetryPreferencesPathForWatch(const QString& folder, const QString& watchName)
{
    return dataFileBeside(folder, watchName, "preferences.dat");
}

QString ExportHelper::getRetryDeviceInfoPathForWatch(const QString& folder, const QString& watchName)
{
    return dataFileBeside(folder, watchName, "deviceinfo.dat");
}

int ExportHelper::removeLeftoverTemporaries()
{
    const QString base = getBaseDir();
    QStringList folders;
    // The watch folders: a safe name never starts with '.', so the hidden stores stay out.
    for (const QString& watch : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        const QDir watchFolder(base + separator() + watch);
        for (const QString& sub : watchFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        {
            // Only day, ActiveUploads and Unprocessed folders are swept; any other folder inside a
            // watch folder is left alone.
            if (isExportSubfolder(sub))
                folders << watchFolder.filePath(sub);
        }
        if (stopRequested())
            break;
    }
    // The retry folder is ours alone, whatever lies below it.
    const QString retry = retryRoot();
    if (QFileInfo(retry).isDir())
    {
        folders << retry;
        // Hidden includes dot-folders in the walk, and NoSymLinks keeps the walk from following
        // links out of the retry tree.
        QDirIterator below(retry, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext() && !stopRequested())
            folders << below.next();
    }

    int removed = 0;
    int swept = 0;
    for (const QString& folder : qAsConst(folders))
    {
        // Checked before each folder, so the count returned is for the folders finished so far.
        if (stopRequested())
        {
            Logger::LogInformation("ExportHelper::removeLeftoverTemporaries",
                                   QStringLiteral("Stopped after %1 folders below %2").arg(swept).arg(base));
            return removed;
        }
        removed += TemporaryFiles::removeLeftovers(folder);
        ++swept;
    }
    Logger::LogInformation(
        "ExportHelper::removeLeftoverTemporaries",
        QStringLiteral("%1 left-over temporaries removed from %2 folders below %3").arg(removed).arg(swept).arg(base));
    return removed;
}

bool ExportHelper::writeFileAtomically(const QString& targetPath, const FileWriter& writer, QString* failure)
{
    const auto fail = [failure](const QString& why) {
        if (failure != nullptr)
            *failure = why;
        return false;
    };

    const QFileInfo target(targetPath);
    // A path that ends in a separator has no file name.
    if (target.fileName().isEmpty())
        return fail(QStringLiteral("No file name in %1").arg(targetPath));

    QString error;
    // The temporary is made in the target's own folder, so the final rename never moves a file
    // between folders.
    const QString temporary = TemporaryFiles::create(target.absolutePath(), target.fileName(), error);
    if (temporary.isEmpty())
        return fail(QStringLiteral("Cannot create a temporary file in %1: %2").arg(target.absolutePath(), error));
    const HeldTemporary held(temporary);

    bool written = false;
    try
    {
        // An empty writer counts as a failure, just like a writer that returns false.
        written = writer && writer(temporary);
        if (!written)
            error = QStringLiteral("the writer failed");
    }
    catch (const std::exception& e)
    {
        // The text of what() is read in the local 8-bit encoding.
        error = QString::fromLocal8Bit(e.what());
    }
    catch (...)
    {
        error = QStringLiteral("the writer threw");
    }
    if (!written)
    {
        // Each failure before the rename removes the temporary, and the target is not touched.
        QFile::remove(temporary);
        return fail(QStringLiteral("Cannot write %1: %2").arg(targetPath, error));
    }
    // The content is synced before the rename, so the target name only ever points at flushed
    // content.
    if (!syncToDisk(temporary, false, error))
    {
        QFile::remove(temporary);
        return fail(QStringLiteral("Cannot sync %1: %2").arg(targetPath, error));
    }

    if (!renameOver(temporary, target.absoluteFilePath(), error))
    {
        QFile::remove(temporary);
        return fail(QStringLiteral("Cannot replace %1: %2").arg(targetPath, error));
    }
    // The rename itself lives in the folder.
    if (!syncToDisk(target.absolutePath(), true, error))
        return fail(QStringLiteral("Cannot sync the folder of %1: %2").arg(targetPath, error));
    return true;
}

void ExportHelper::setSyncHook(SyncHook hook)
{
    SharedSyncHook& shared = syncHook();
    QMutexLocker lock(&shared.mutex);
    shared.hook = std::move(hook);
}

bool ExportHelper::writeBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncate makes sure a shorter content leaves no tail of an earlier file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // On a short write or a failed flush, the QFile destructor closes the file.
    if (file.write(content) != content.size() || !file.flush())
        return false;
    file.close();
    // close can fail on its own, so the error state is read after it.
    return file.error() == QFileDevice::NoError;
}

bool ExportHelper::writeFileAtomically(const QString& targetPath, const QByteArray& content, QString* failure)
{
    return writeFileAtomically(
        targetPath, [&content](const QString& path) { return writeBytes(path, content); }, failure);
}

const char* ExportHelper::getSportName(int sport)
{
    // Sports 4 to 6, negative numbers and any number above 11 give "Unknown". The names are string
    // literals that live for the whole program.
    switch (sport)
    {
    case 0: return "Running";
    case 1: return "Cycling";
    case 2: return "Pool_swim";
    case 3: return "Swimming";
    case 7: return "Treadmill";
    case 8: return "Freestyle";
    case 9: return "Gym";
    case 10: return "Hiking";
    case 11: return "Indoor_cycling";
    default: return "Unknown";
    }
}

QString ExportHelper::getStravaActivityType(int sport)
{
    // Sports that have no mapping give an empty QString.
    switch (sport)
    {
    case 0:
    case 7: return QStringLiteral("run");
    case 1:
    case 11: return QStringLiteral("ride");
    case 2:
    case 3: return QStringLiteral("swim");
    case 8:
    case 9: return QStringLiteral("workout");
    case 10: return QStringLiteral("hike");
    default: return QString();
    }
}

bool ExportHelper::isFileExporter(const QString& exporterName)
{
    // An exporter name that is not in the table gives false.
    const ExporterTable::Row* row = ExporterTable::find(exporterName);
    return row != nullptr && row->kind == ExporterTable::Kind::File;
}

bool ExportHelper::hasFileExporter(const PreferenceData& p)
{
    // row.enabled points to a bool member of PreferenceData, so p.*row.enabled is that exporter's
    // flag in these preferences.
    for (const ExporterTable::Row& row : ExporterTable::rows())
        if (row.kind == ExporterTable::Kind::File && p.*row.enabled)
            return true;
    return false;
}

bool ExportHelper::hasAnyExporter(const PreferenceData& p)
{
    for (const ExporterTable::Row& row : ExporterTable::rows())
        if (p.*row.enabled)
            return true;
    return false;
}

void ExportHelper::removeAllFileExporters(PreferenceData& p)
{
    for (const ExporterTable::Row& row : ExporterTable::rows())
        if (row.kind == ExporterTable::Kind::File)
            p.*row.enabled = false;
}

bool ExportHelper::isMMFAccountShared(const PreferenceData&) { return false; }

const Workout::SmoothingOptions& ExportHelper::smoothingOptions()
{
    // A function-local static: the first of two exports starting at once builds it, the other waits.
    static const Workout::SmoothingOptions options(Workout::SmoothingOptions::SPLINES_AND_SNAKE, 10,
                                                   Workout::SmoothingOptions::defaultSpeedLimits());
    return options;
}

Workout::WorkoutInfo* ExportHelper::getSmoothedWorkout(const char* bytes, unsigned long size, bool smooth)
{
    // The model counts bytes in unsigned int; a longer file must not be cut silently.
    if (size > std::numeric_limits<unsigned int>::max())
        return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const auto length = static_cast<unsigned int>(size);
    // The caller owns the returned object. Without smoothing there is no try, so an exception from
    // that constructor reaches the caller.
    if (!smooth)
        return new Workout::WorkoutInfo(data, length);
    try
    {
        return new Workout::WorkoutInfo(data, length, smoothingOptions());
    }
    catch (...)
    {
        // Null is returned both for an oversized file and for a smoothed construction that throws.
        return nullptr;
    }
}

int ExportHelper::timeoutMilliseconds(int seconds)
{
    // The limit keeps the product within int: 30 gives 30000, and 3000000 is cut to 2147483
    // seconds, which gives 2147483000.
    const int limit = std::numeric_limits<int>::max() / 1000;
    return (seconds < limit ? seconds : limit) * 1000;
}

void ExportHelper::applyNetworkTimeout(const IExporterConfig* config, QNetworkRequest& request)
{
    // A null configuration, or a time-out of zero or less, leaves the request's own transfer
    // time-out unchanged.
    const int seconds = config != nullptr ? config->getNetworkTimeoutSecs() : 0;
    if (seconds > 0)
        request.setTransferTimeout(timeoutMilliseconds(seconds));
}

void ExportHelper::applyNetworkTimeout(const IExporterConfig* config, KQOAuthRequest& request)
{
    const int seconds = config != nullptr ? config->getNetworkTimeoutSecs() : 0;
    if (seconds > 0)
        request.setTransferTimeout(timeoutMilliseconds(seconds));
}

bool ExportHelper::takeFinishedReply(QObject* sender, QByteArray& body)
{
    INetworkReply* reply = qobject_cast<INetworkReply*>(sender);
    if (reply == nullptr)
        return false;
    // The body and the error code are read before deleteLater, because the reply must not be used
    // after it is deleted.
    body = reply->readAll();
    const int errorCode = reply->getErrorCode();
    reply->deleteLater();
    return errorCode == 0;
}

QString ExportHelper::getReplyErrorReport(QObject* sender)
{
    return QStringLiteral("Reply error = %1").arg(getErrorReport(qobject_cast<INetworkReply*>(sender)));
}

QString ExportHelper::getErrorReport(QNetworkReply* reply) { return TarrowHelper::getErrorReport(reply); }

QString ExportHelper::getErrorReport(INetworkReply* reply)
{
    return reply != nullptr ? reply->getErrorReport() : QString();
}

QString ExportHelper::getErrorReport(IOAuthManager* manager)
{
    if (manager == nullptr)
        return QString();
    // Example: "OAUTH Error 3 (HTTP=401), " followed by the manager's text.
    return QStringLiteral("OAUTH Error %1 (HTTP=%2), %3")
        .arg(QString::number(manager->lastError()), QString::number(manager->httpStatus()), manager->lastErrorString());
}

QString ExportHelper::getErrorReport(KQOAuthManager* manager)
{
    if (manager == nullptr)
        return QString();
    return QStringLiteral("OAUTH Error %1 (HTTP=%2), %3")
        .arg(QString::number(static_cast<int>(manager->lastError())),
             QString::number(manager->httpStatusOfNetworkError()),
             manager->lastErrorString());
}

QString ExportHelper::getSslErrorReport(QList<QSslError>& errors)
{
    QString report = QStringLiteral("SSL errors");
    // Each error is appended as ":<code> <text>"; an empty list gives just "SSL errors".
    for (const QSslError& error : errors)
        report += QLatin1Char(':') + QString::number(static_cast<int>(error.error())) + QLatin1Char(' ')
                  + error.errorString();
    return report;
}

bool ExportHelper::isAuthenicationErrorReport(QString report)
{
    return TarrowHelper::isAuthenicationErrorReport(report);
}

void ExportHelper::logOncePerRun(const char* where, const QString& text)
{
    // Each distinct text is logged once for the life of the process. The lock covers only the set,
    // so the logger runs after it is released.
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(text))
            return;
        said.insert(text);
    }
    Logger::LogInformation(where, text);
}
