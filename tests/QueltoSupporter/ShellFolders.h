#pragma once

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"
#include "support/QtLeakSuppressions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

// Folders of a run of the program of its own: HOME, the XDG folders and the runtime folder, and
// the user-data folder the program derives from them.
struct ShellFolders
{
    QTemporaryDir root;

    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString data() const { return root.filePath(QStringLiteral("data")); }
    QString config() const { return root.filePath(QStringLiteral("config")); }
    QString cache() const { return root.filePath(QStringLiteral("cache")); }
    QString runtime() const { return root.filePath(QStringLiteral("runtime")); }
    QString userData() const { return data() + QStringLiteral("/Quelto/StridelyDesk"); }

    ShellFolders()
    {
        for (const QString& folder : {home(), data(), config(), cache(), userData()})
            QDir().mkpath(folder);
        QDir().mkdir(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Only read by a sanitizer build of the program.
        const QString suppressions = root.filePath(QStringLiteral("lsan.supp"));
        QFile file(suppressions);
        if (file.open(QIODevice::WriteOnly))
            file.write(qtLeakSuppressions());
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        return env;
    }

    // This process's own folders for what it makes itself (the single-instance objects, prefs.ini).
    void useInThisProcess() const
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
        SystemConfig::SetDesktopFolders(userData(), home(), cache(), home());
        TarrowIni::Reload();
    }

    void write(const QString& name, const QByteArray& text) const
    {
        QFile file(QDir(userData()).filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
};

// The permission bits of a file itself (not what a symlink points to); -1 when it is missing.
inline int permissionBits(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
