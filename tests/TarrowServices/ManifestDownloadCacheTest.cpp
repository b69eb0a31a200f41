// The manifest download cache: names, hits and misses, rewrites and clearing, as a table of steps
// run against one cache in a folder of its own.
#include "TarrowServices/ManifestDownloadCache.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Only names ending in .cache are counted, sorted as text. So first() and last() give the lowest
// and highest counter only while the names share a prefix and the counters stay below 10, which
// holds in every case here. A file such as notes.txt never shows up.
QStringList cacheFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.cache")}, QDir::Files, QDir::Name);
}

// ASSERT_TRUE in a void helper returns from the helper alone. A failed open skips the write, but
// the calling case goes on and fails later on its own checks.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
}

// Each case gets its own temporary folder and a new cache. So in every case the counter starts at
// 0 and no file left by another case is seen.
TEST(ManifestDownloadCache, EdgeCases)
{
    struct Case
    {
        const char* name;
        // The steps get the folder path as well as the cache, so they can look at, write and
        // delete files behind the cache's back.
        std::function<void(ManifestDownloadCache&, const QString& folder)> steps;
    };
    const Case cases[] = {
        {"put twice for one address keeps one name and the newer bytes",
         [](ManifestDownloadCache& cache, const QString& folder) {
             ASSERT_TRUE(cache.put(QStringLiteral("u1"), "first"));
             ASSERT_TRUE(cache.put(QStringLiteral("u1"), "second"));
             ASSERT_EQ(cacheFiles(folder).size(), 1);
             // The second put for u1 rewrote the file that has counter 0 rather than taking a new
             // name, and get returns the newer bytes.
             EXPECT_TRUE(cacheFiles(folder).first().endsWith(QStringLiteral("_0.cache")));
             QByteArray bytes;
             EXPECT_TRUE(cache.get(QStringLiteral("u1"), bytes));
             EXPECT_EQ(bytes, QByteArray("second"));
             ASSERT_TRUE(cache.put(QStringLiteral("u2"), "other"));  // the counter rose once
             EXPECT_TRUE(cacheFiles(folder).last().endsWith(QStringLiteral("_1.cache")));
         }},
        {"an unknown address misses and leaves the array empty",
         [](ManifestDownloadCache& cache, const QString&) {
             QByteArray bytes;
             // A miss must leave the out-array as it was, here empty, and contains() must agree
             // with get().
             EXPECT_FALSE(cache.get(QStringLiteral("nowhere"), bytes));
             EXPECT_TRUE(bytes.isEmpty());
             EXPECT_FALSE(cache.contains(QStringLiteral("nowhere")));
         }},
        {"zero bytes stored read as a miss",
         [](ManifestDownloadCache& cache, const QString&) {
             // contains() and get() differ on purpose here. After an empty put the address is
             // known, yet get() reports a miss because zero bytes were stored.
             ASSERT_TRUE(cache.put(QStringLiteral("empty"), QByteArray()));
             EXPECT_TRUE(cache.contains(QStringLiteral("empty")));
             QByteArray bytes;
             EXPECT_FALSE(cache.get(QStringLiteral("empty"), bytes));
         }},
        {"a file deleted behind the cache misses, and put writes the same name again",
         [](ManifestDownloadCache& cache, const QString& folder) {
             ASSERT_TRUE(cache.put(QStringLiteral("u"), "bytes"));
             const QString name = cacheFiles(folder).first();
             // The file goes away while the cache still holds the address. get() misses even so,
             // so a hit depends on the file being there.
             ASSERT_TRUE(QFile::remove(QDir(folder).filePath(name)));
             QByteArray bytes;
             EXPECT_FALSE(cache.get(QStringLiteral("u"), bytes));
             // The new put reuses the name already recorded for u instead of taking the next
             // counter, so the folder again holds that one file.
             ASSERT_TRUE(cache.put(QStringLiteral("u"), "again"));
             EXPECT_EQ(cacheFiles(folder), QStringList{name});
         }},
        {"clear removes this run's and earlier runs' cache files only, and numbering goes on",
         [](ManifestDownloadCache& cache, const QString& folder) {
             // This name only looks like another run's output, and clear() must delete it too.
             // notes.txt does not end in .cache and must survive.
             writeFile(QDir(folder).filePath(QStringLiteral("1000_7.cache")), "old run");
             writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "keep");
             ASSERT_TRUE(cache.put(QStringLiteral("a"), "1"));
             ASSERT_TRUE(cache.put(QStringLiteral("b"), "2"));
             cache.clear();
             EXPECT_TRUE(cacheFiles(folder).isEmpty());
             EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("notes.txt"))));
             EXPECT_FALSE(cache.contains(QStringLiteral("a")));
             EXPECT_FALSE(cache.contains(QStringLiteral("b")));
             // a and b took counters 0 and 1. clear() forgets addresses and files but not the
             // counter, so c is written as _2.cache.
             ASSERT_TRUE(cache.put(QStringLiteral("c"), "3"));
             EXPECT_TRUE(cacheFiles(folder).first().endsWith(QStringLiteral("_2.cache")));
         }},
    };
    for (const Case& c : cases)
    {
        // SCOPED_TRACE puts the case's name on every failure inside its steps.
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ManifestDownloadCache cache(folder.path());
        c.steps(cache, folder.path());
    }
}

TEST(ManifestDownloadCache, AFolderThatDoesNotExistFailsEveryPutAndLogsWhy)
{
    QTemporaryDir parent;
    LogCapture log;
    // The path names a folder inside an existing temporary folder that is never created. Each put
    // must fail, log one line beginning "Put u => NO ", and still leave the folder absent.
    ManifestDownloadCache cache(parent.filePath(QStringLiteral("absent")));
    EXPECT_FALSE(cache.put(QStringLiteral("u"), "bytes"));
    EXPECT_FALSE(cache.contains(QStringLiteral("u")));
    EXPECT_FALSE(QDir(parent.filePath(QStringLiteral("absent"))).exists());
    const QStringList lines = log.texts(QStringLiteral("ManifestDownloadCache::put"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Put u => NO ")));
    QByteArray bytes;
    EXPECT_FALSE(cache.get(QStringLiteral("u"), bytes));
    EXPECT_EQ(log.texts(QStringLiteral("ManifestDownloadCache::get")), QStringList{QStringLiteral("Get u => NO")});
}

TEST(ManifestDownloadCache, NamesAreTheStartSecondAndACounter)
{
    QTemporaryDir folder;
    LogCapture log;
    ManifestDownloadCache cache(folder.path());
    ASSERT_TRUE(cache.put(QStringLiteral("u"), "x"));
    const QString name = cacheFiles(folder.path()).first();
    // A name is a start second with no leading zero, an underscore and the counter, e.g.
    // 12345_0.cache. The success log line ends in that exact name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*_0\\.cache$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(log.texts(QStringLiteral("ManifestDownloadCache::put")), QStringList{QStringLiteral("Put u => YES ") + name});
}
