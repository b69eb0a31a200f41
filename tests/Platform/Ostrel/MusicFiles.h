#pragma once

// Files for the music tests: tracks, lists, and the whole of a folder's tree to compare.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace MusicFiles
{
inline void write(const QString& aPath, const QByteArray& aBytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(aPath).path())) << aPath.toStdString();
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aPath.toStdString();
    ASSERT_EQ(file.write(aBytes), aBytes.size());
}

inline QByteArray read(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry below the folder, links not followed: a file's bytes, a link's target, "<dir>".
inline QMap<QString, QByteArray> tree(const QString& aRoot)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(aRoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(aRoot).relativeFilePath(path);
        if (info.isSymLink())
            entries[relative] = "<link to " + QFile::encodeName(info.symLinkTarget()) + '>';
        else if (info.isDir())
            entries[relative] = "<dir>";
        else
            entries[relative] = read(path);
    }
    return entries;
}

// The tree without what lies in (or is) one of its folders.
inline QMap<QString, QByteArray> treeOutside(const QString& aRoot, const QString& aKept)
{
    QMap<QString, QByteArray> entries = tree(aRoot);
    const QString prefix = QDir(aRoot).relativeFilePath(aKept);
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it.key() == prefix || it.key().startsWith(prefix + QLatin1Char('/')))
            it = entries.erase(it);
        else
            ++it;
    }
    return entries;
}
}
