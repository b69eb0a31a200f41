// The folder of the single-instance lock and socket, and the short folder of the user's own that
// stands in for a runtime folder too deep for a socket.
#include "QtSingleApplication/SingleInstanceFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Restores an environment variable.
struct ScopedVariable
{
    // Kept as bytes so the destructor can name the variable again when it puts it back.
    QByteArray name;
    QByteArray saved;
    bool wasSet;
    // The old value and whether the variable existed are both read before qputenv overwrites it,
    // so a variable that was set, even to an empty value, is set again later rather than removed.
    ScopedVariable(const char* variable, const QString& value)
        : name(variable),
          saved(qgetenv(variable)),
          wasSet(qEnvironmentVariableIsSet(variable))
    {
        qputenv(variable, QFile::encodeName(value));
    }
    // Runs at the end of each scope, so every loop iteration's XDG_RUNTIME_DIR is undone before
    // the next iteration sets its own.
    ~ScopedVariable()
    {
        if (wasSet)
            qputenv(name.constData(), saved);
        else
            qunsetenv(name.constData());
    }
};

// The permission bits of a file itself (not what a symlink points to); -1 when it is missing.
int permissionBits(const QString& path)
{
    struct stat info;
    // lstat rather than stat, so a symbolic link reports its own bits. Masking with 07777 keeps
    // the setuid, setgid, sticky and rwx bits and drops the file-type bits, so a private folder
    // compares equal to 0700.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A runtime folder of the user's own (0700) in a folder of its own.
struct Folders
{
    // Deleted with everything in it when the test ends, which also clears the fallback that the
    // cases make under it.
    QTemporaryDir root;
    QString runtime() const { return root.filePath(QStringLiteral("runtime")); }
    Folders()
    {
        // The permissions are set after mkdir because the mode mkdir gives depends on the process
        // umask.
        QDir().mkdir(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};
}

TEST(SingleInstanceFolder, AFolderTooDeepForASocketMovesItToAShortFolderOfTheUsersOwnOnlyWhenThatIsSafe)
{
    Folders folders;
    // A hundred 'd' characters under the runtime folder. With "/app.socket" appended, the path is
    // too long for a local socket, which every case after the first relies on.
    const QString deep = folders.runtime() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // TMPDIR points at the test's root so the fallback lands under it, where the expected path
    // built from folders.root looks for it.
    ScopedVariable temporary("TMPDIR", folders.root.path());
    const QString fallback = folders.root.filePath(SingleInstanceFolder::fallbackName());
    const QString elsewhere = folders.root.filePath(QStringLiteral("elsewhere"));
    QDir().mkdir(elsewhere);
    QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    struct Case
    {
        const char* name;
        QString runtime;
        std::function<bool()> prepare;  // what is at the fallback's place beforehand
        QString expected;  // the folder given, empty for none
        // The note expected after the too-long note; empty when no note at all is expected.
        QString saidLast;
    };
    const QString tooLong = QStringLiteral("the runtime folder's path is too long for a local socket: ") + deep
                            + QStringLiteral("/app.socket");
    // Leaves the fallback's place empty.
    const auto nothing = [] { return true; };
    const QList<Case> cases = {
        {"the runtime folder fits", folders.runtime(), nothing, folders.runtime(), QString()},
        {"too deep: a new folder", deep, nothing, fallback,
         QStringLiteral("the single-instance lock and socket are in %1 instead").arg(fallback)},
        {"too deep: the user's folder from before", deep,
         [&] {
             // A private folder of the user's own that is already there is used again, with the
             // same notes as a new one.
             return QDir().mkdir(fallback)
                    && QFile::setPermissions(fallback,
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         fallback, QStringLiteral("the single-instance lock and socket are in %1 instead").arg(fallback)},
        {"too deep: a folder open to others", deep,
         [&] { return QDir().mkdir(fallback) && ::chmod(QFile::encodeName(fallback).constData(), 0755) == 0; },
         QString(), QStringLiteral("the folder %1 is open to others (mode 755, not 700)").arg(fallback)},
        {"too deep: a symbolic link to a private folder", deep, [&] { return QFile::link(elsewhere, fallback); },
         QString(), QStringLiteral("%1 is not a folder (or is a symbolic link)").arg(fallback)},
        {"too deep: a file", deep, [&] { return QFile(fallback).open(QIODevice::WriteOnly); }, QString(),
         QStringLiteral("%1 is not a folder (or is a symbolic link)").arg(fallback)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both removals run because the previous case may have left a file, a link or a folder.
        // QFile::remove deletes a link itself without following it.
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ASSERT_TRUE(c.prepare());
        QStringList notes;
        // The socket's file name is passed so forSocket can judge the length of the whole socket
        // path. The notes list collects its explanations in order.
        EXPECT_EQ(SingleInstanceFolder::forSocket(QStringLiteral("app.socket"), &notes), c.expected);
        if (c.saidLast.isEmpty())
        {
            EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        // Every moved or refused case first reports the too-long path and then its own outcome.
        EXPECT_EQ(notes, QStringList({tooLong, c.saidLast}));
        if (!c.expected.isEmpty())
        {
            // A folder that is handed back must be private: owner read, write and search only,
            // with no other bit.
            EXPECT_EQ(permissionBits(c.expected), 0700);
        }
    }
    // A folder of another user's in that place (only root can make one here).
    QFile::remove(fallback);
    // The last loop case left a file at the place, which was removed just above. The new folder
    // belongs to the current user.
    ASSERT_TRUE(QDir().mkdir(fallback));
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    // Only a process with effective user id 0 can give the folder to another owner. Otherwise this
    // block is skipped and the test passes without it.
    if (::geteuid() == 0 && ::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0)
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", deep);
        QStringList notes;
        EXPECT_TRUE(SingleInstanceFolder::forSocket(QStringLiteral("app.socket"), &notes).isEmpty());
        EXPECT_EQ(notes.last(), QStringLiteral("the folder %1 belongs to another user").arg(fallback));
    }
}
