// Our layer that hands a file to the desktop's default handler: the path as one argument, no shell.
#include "DesktopOpener/DesktopOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(DesktopOpener, HandsTheFileToItsProgramAsOneArgumentWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("arguments"));
    const QString program = dir.filePath(QStringLiteral("opener"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written beside, then renamed: the test reads it whole or not at all.
        script.write("#!/bin/sh\n{ echo \"$#\"; printf '%s' \"$1\"; } > '" + record.toUtf8() + ".part' && mv '"
                     + record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    }
    ASSERT_TRUE(
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString path = dir.filePath(QStringLiteral("My Downloads/Setup; echo $(id) `id` 'q' \"d\" > x.deb"));

    DesktopOpener opener(program);
    ASSERT_TRUE(opener.openFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 20000));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), QStringLiteral("1\n") + path);

    // A relative path could pass for an option of the program; a missing program starts nothing.
    EXPECT_FALSE(opener.openFile(QStringLiteral("--help")));
    EXPECT_FALSE(DesktopOpener(dir.filePath(QStringLiteral("missing"))).openFile(path));
}
