/*
 * Builds a fake on-disk watch tree under the root directory `mRoot`, with one subdirectory per
 * muid. Each subdirectory holds a `devinfo` JSON file, empty marker files, a `rest/` folder of
 * queued answers and a `MassStorage` folder. Plain-name writes need the muid directory to exist
 * already, so `addWatch` must come before the marker calls.
 */
#include "EmulatedWatchFolder.h"

#include <QDir>
#include <QFile>

EmulatedWatchFolder::EmulatedWatchFolder() = default;

std::string EmulatedWatchFolder::path() const { return mRoot.path().toStdString(); }

QString EmulatedWatchFolder::watchPath(const QString& muid) const { return QDir(mRoot.path()).filePath(muid); }

void EmulatedWatchFolder::addWatch(const QString& muid, int productId, const QString& swVersion, int recoveryMode)
{
    // `mkpath` creates the muid directory here because `writeFile` creates no directories.
    QDir(mRoot.path()).mkpath(muid);
    // Positional substitution gives "1.2", 5, 0 as `"swVer": "1.2", "productId": 5,
    // "recoveryMode": 0`.
    const QString devinfo = QStringLiteral("{\"hwRev\": 3, \"swVer\": \"%1\", \"productId\": %2, \"recoveryMode\": %3, "
                                           "\"bluetoothVer\": 7}")
                                .arg(swVersion)
                                .arg(productId)
                                .arg(recoveryMode);
    writeFile(muid, QStringLiteral("devinfo"), devinfo.toUtf8());
}

void EmulatedWatchFolder::writeFile(const QString& muid, const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(watchPath(muid)).filePath(name));
    // A failed open writes nothing and reports no error.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray EmulatedWatchFolder::readFile(const QString& muid, const QString& name) const
{
    QFile file(QDir(watchPath(muid)).filePath(name));
    // A missing file yields an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool EmulatedWatchFolder::hasFile(const QString& muid, const QString& name) const
{
    return QFile::exists(QDir(watchPath(muid)).filePath(name));
}

void EmulatedWatchFolder::addRestAnswer(const QString& muid, const QString& name, const QByteArray& bytes)
{
    // `mkpath` also creates a missing muid directory, so `addWatch` is not required first.
    QDir(watchPath(muid)).mkpath(QStringLiteral("rest"));
    writeFile(muid, QStringLiteral("rest/") + name, bytes);
}

int EmulatedWatchFolder::restAnswersLeft(const QString& muid) const
{
    // Counts regular files only, and a missing `rest` folder counts as 0.
    return static_cast<int>(QDir(QDir(watchPath(muid)).filePath(QStringLiteral("rest"))).entryList(QDir::Files).size());
}

void EmulatedWatchFolder::markAutostart(const QString& muid) { writeFile(muid, QStringLiteral("autostart"), QByteArray()); }

void EmulatedWatchFolder::markMusicWatch(const QString& muid) { writeFile(muid, QStringLiteral("OSTREL"), QByteArray()); }

QString EmulatedWatchFolder::addMassStorage(const QString& muid)
{
    // Creates the folder, with any missing parents, before returning its path.
    QDir(watchPath(muid)).mkpath(QStringLiteral("MassStorage"));
    return QDir(watchPath(muid)).filePath(QStringLiteral("MassStorage"));
}
