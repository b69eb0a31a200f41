// Files opened by name in a folder where another process may leave links: for each kind of thing
// at the name, whether it counts as a regular file, opens for reading, or lets a new file be made,
// and that nothing behind a link is read, written or created.
#include "TarrowBase/RegularFile.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// The contents of the file outside. They are checked after every case to show that nothing behind
// a link was read into or written over.
const QByteArray PRIVATE = "PRIVATE-BYTES of the user";

}

TEST(RegularFile, OnlyARegularFileAtTheNameItselfIsReadAndOnlyAFreeNameIsCreated)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString outside = root.filePath(QStringLiteral("private"));
    // No case may create this path. The dangling link points at it.
    const QString never = root.filePath(QStringLiteral("never-made"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(PRIVATE), PRIVATE.size());
    }
    struct Case
    {
        const char* name;
        // Makes the thing at path. The other two paths are passed in because the lambdas capture
        // nothing, which lets them convert to a plain function pointer.
        bool (*plant)(const QString& path, const QString& outside, const QString& never);
        // Expected answer of isRegular.
        bool regular;
        // Expected result of openForReading.
        RegularFile::Result read;
        // Whether createNew may make a file here; only when the name is free.
        bool created;
    };
    const Case cases[] = {
        {"nothing", [](const QString&, const QString&, const QString&) { return true; }, false, RegularFile::Failed,
         true},
        {"a regular file",
         [](const QString& path, const QString&, const QString&) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("ours") == 4;
         },
         true, RegularFile::Opened, false},
        {"a link to a file outside",
         [](const QString& path, const QString& outside, const QString&) { return QFile::link(outside, path); }, false,
         RegularFile::NotRegular, false},
        {"a dangling link",
         [](const QString& path, const QString&, const QString& never) { return QFile::link(never, path); }, false,
         RegularFile::NotRegular, false},
        {"a folder", [](const QString& path, const QString&, const QString&) { return QDir().mkdir(path); }, false,
         RegularFile::NotRegular, false},
        // Opened without waiting for a writer that never comes.
        {"a pipe",
         [](const QString& path, const QString&, const QString&) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         false, RegularFile::NotRegular, false},
    };
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own name, name-1 to name-6, so a file created in one case cannot
        // change the next.
        const QString path = root.filePath(QStringLiteral("name-%1").arg(++number));
        ASSERT_TRUE(c.plant(path, outside, never));

        EXPECT_EQ(RegularFile::isRegular(path), c.regular);

        QFile read;
        QString error;
        EXPECT_EQ(RegularFile::openForReading(read, path, &error), c.read) << error.toStdString();
        // Only an Opened result leaves the QFile open; every other result must also fill in the
        // error text.
        EXPECT_EQ(read.isOpen(), c.read == RegularFile::Opened);
        if (read.isOpen())
            EXPECT_EQ(read.readAll(), QByteArray("ours"));
        else
            EXPECT_FALSE(error.isEmpty());

        QFile created;
        // createNew succeeds only where nothing exists, so only the first case makes a file.
        EXPECT_EQ(RegularFile::createNew(created, path, &error), c.created) << error.toStdString();
        if (created.isOpen())
        {
            EXPECT_EQ(created.write("new"), 3);
            created.close();
            EXPECT_EQ(fileBytes(path), QByteArray("new"));
            // A new file may carry only owner and user read and write bits, so nobody else can
            // read it.
            EXPECT_EQ(QFileInfo(path).permissions()
                          & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                              | QFileDevice::WriteUser),
                      QFileDevice::Permissions());
        }
        // After every case, the outside file is unchanged and the dangling link's target still
        // does not exist.
        EXPECT_EQ(fileBytes(outside), PRIVATE);
        EXPECT_FALSE(QFileInfo::exists(never));
    }
    // What lay there before stays as it was.
    EXPECT_EQ(fileBytes(root.filePath(QStringLiteral("name-2"))), QByteArray("ours"));
}
