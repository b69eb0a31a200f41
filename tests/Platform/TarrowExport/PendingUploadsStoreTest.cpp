// The pending-uploads store: durable adds with unique keys from several threads, what a second
// store sees, failing writes, ids from the watch that must not become paths, and what a killed
// run left behind.
#include "UploadTestSupport.h"

#include "support/FileOverrides.h"
#include "support/LogCapture.h"
#include "support/PlantedFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace UploadTest;

namespace
{
// Fixture over UploadFixture that adds two views of the store's folder. dir() asks the current
// store for its folder on each call, so it still works after a test replaces the store.
class Store : public UploadFixture
{
protected:
    QString dir() const { return store->getStorageDir(); }
    // Only plain files ending in .upload are counted, so the keys file and any temporaries do not
    // count as stored uploads.
    QStringList uploads() const { return QDir(dir()).entryList({"*.upload"}, QDir::Files); }
};
}

// Four threads share one store and each adds 25 files. The test expects 100 distinct non-zero keys
// and 100 .upload files. A second store opened earlier on the same base folder sees none of them
// until it reloads.
TEST_F(Store, ConcurrentAddsGetDistinctKeysAndASecondStoreSeesThemAfterReload)
{
    // Made before any add, so it starts from the empty folder and shows what a separate store
    // instance knows.
    PendingUploadsStore second(ExportHelper::getBaseDir());
    constexpr int THREADS = 4;
    constexpr int EACH = 25;
    std::vector<std::vector<unsigned long>> keys(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([this, t, &keys] {
            for (int i = 0; i < EACH; ++i)
            {
                // t * EACH + i runs from 0 to 99, so the ids run from 0x00b10000 to 0x00b10063.
                // Every id starts with 0x00b1, which the 0xB1 filter at the end selects and the
                // 0x91 filter does not.
                const QString id = QString::asprintf("0x00b1%04x", t * EACH + i);
                // Each file's contents are its own id repeated 100 times, so after reload every
                // file's body can be checked against its fileId without keeping a separate table.
                keys[t].push_back(store->addFile(PendingUploadsStore::File(MUID, id, id.toUtf8().repeated(100))));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<unsigned long> distinct;
    for (const std::vector<unsigned long>& each : keys)
        distinct.insert(each.begin(), each.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * EACH));
    // Zero is what addFile returns when a write fails (see the failing-write test), so no
    // successful add may produce it.
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(uploads().size(), THREADS * EACH);

    // Before reload, the second store keeps the empty view it had at construction, even though the
    // files are already on disk.
    EXPECT_TRUE(second.getKeys(MUID).isEmpty());
    second.reload();
    ASSERT_EQ(second.getKeys(MUID).size(), THREADS * EACH);
    for (unsigned long key : distinct)
    {
        PendingUploadsStore::File file;
        ASSERT_TRUE(second.getFile(key, file)) << key;
        EXPECT_EQ(file.muid, MUID);
        EXPECT_EQ(file.contents, file.fileId.toUtf8().repeated(100));
    }
    EXPECT_EQ(second.getMUIDs(), QStringList{MUID});
    EXPECT_EQ(second.getKeys(MUID, 0xB1).size(), THREADS * EACH);
    EXPECT_TRUE(second.getKeys(MUID, 0x91).isEmpty());
}

// Both keys are removed, and a second removal of the same key returns false. A store opened afresh
// on the now empty folder must still hand out a key above the highest one it gave before.
TEST_F(Store, KeysAreNotReusedAfterTheFilesAreGoneAndTheStoreStartsAgain)
{
    const unsigned long first = add("0x00910000", "a");
    const unsigned long second = add("0x00910001", "b");
    EXPECT_TRUE(store->removeFile(first));
    EXPECT_TRUE(store->removeFile(second));
    EXPECT_FALSE(store->removeFile(second));
    EXPECT_TRUE(uploads().isEmpty());

    // The new store is constructed before the old one is destroyed by the assignment, and it reads
    // only what is on disk.
    store = std::make_unique<PendingUploadsStore>(ExportHelper::getBaseDir());
    const unsigned long next = add("0x00910002", "c");
    EXPECT_GT(next, second);
}

TEST_F(Store, AFailingWriteGivesNoKeyAndLeavesNoFile)
{
    // The first add reserves keys, so the failing one only has its own file to write.
    add("0x00910000", "kept");
    // A snapshot of every file under home after the first add; the failing add must leave exactly
    // this set.
    const QStringList before = filesBelow(home.path());
    // With read and execute only, no file can be created in the store's folder. This only holds
    // for a non-root user, hence the override drop below.
    ASSERT_TRUE(QFile::setPermissions(dir(), QFile::ReadOwner | QFile::ExeOwner));
    unsigned long key = 1;
    // key starts at 1, so finding 0 afterwards proves that addFile itself returned 0. The return
    // value says whether root's file overrides could be dropped for the call.
    const bool dropped = runWithoutFileOverrides([&] { key = store->addFile({MUID, "0x00910001", "lost"}); });
    // Write permission is restored before the assertion, so the folder can still be cleaned up if
    // the assertion stops the test.
    QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(dropped) << "cannot drop root's file overrides here";

    EXPECT_EQ(key, 0u);
    EXPECT_EQ(filesBelow(home.path()), before);
    // The failed add is missing both from memory and, after reload, from disk.
    EXPECT_EQ(store->getKeys(MUID).size(), 1);
    store->reload();
    EXPECT_EQ(store->getKeys(MUID).size(), 1);
}

// The muid and fileId hold slashes, "..", and a newline. The only files that may appear are
// <key>.upload and keys, which means the file name comes from the numeric key alone.
TEST_F(Store, IdsFromTheWatchStayOutOfPaths)
{
    const QString muid = QStringLiteral("../../evil");
    const QString fileId = QStringLiteral("0x00910000/../../../escape\n..");
    const unsigned long key = add(fileId, "bytes", muid);

    EXPECT_EQ(filesBelow(home.path()), (QStringList{dir() + "/" + QString::number(key) + ".upload",
                                                     dir() + "/keys"}));
    store->reload();
    PendingUploadsStore::File file;
    ASSERT_TRUE(store->getFile(key, file));
    EXPECT_EQ(file.muid, muid);
    EXPECT_EQ(file.fileId, fileId);
    // Looking keys up by the odd muid still finds the file, so the muid survives inside the file
    // rather than in its path.
    EXPECT_EQ(store->getKeys(muid), QList<unsigned long>{key});
}

// The last byte of a stored file is changed, and getFile then refuses it. The file is then cut to
// 500 bytes and reloaded: the store no longer lists the key, but the file stays on disk.
TEST_F(Store, ADamagedFileIsNotHandedOutAndStaysOnDisk)
{
    const unsigned long key = add("0x00910000", QByteArray(1000, 'x'));
    const QString path = dir() + "/" + QString::number(key) + ".upload";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(file.size() - 1);
    file.write("y");
    file.close();

    PendingUploadsStore::File read;
    EXPECT_FALSE(store->getFile(key, read));
    // QFile::resize works on the closed file through its path.
    ASSERT_TRUE(file.resize(500));
    store->reload();
    EXPECT_FALSE(store->hasFile(key));
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Four files are planted before a new store opens. Temporaries named as the store names them and
// dated to an earlier run are removed and logged. One dated to this run is kept. So is a file that
// only resembles a temporary name.
TEST_F(Store, OpeningRemovesWhatAKilledRunWasWritingAndKeepsTheFiles)
{
    const unsigned long first = add("0x00910000", "first");
    const unsigned long second = add("0x00910001", "second");
    // The path for the next key, which is never written, so only its temporaries exist on disk.
    const QString upload = dir() + "/" + QString::number(second + 1) + ".upload";
    const struct
    {
        const char* label;
        QString path;
        qint64 modified;
        bool removed;
    } cases[] = {
        {"an upload a killed run was writing", PlantedFiles::temporaryFor(upload), PlantedFiles::earlierRun(), true},
        {"the key mark it was writing", PlantedFiles::temporaryFor(dir() + "/keys", 7), PlantedFiles::earlierRun(),
         true},
        {"an upload this run writes", PlantedFiles::temporaryFor(upload, 8), PlantedFiles::thisRun(), false},
        {"a user's file of a like name", dir() + "/." + QString::number(second) + ".upload.tmp",
         PlantedFiles::earlierRun(), false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(PlantedFiles::plant(c.path, c.modified)) << c.label;
    LogCapture log;

    // Opening the store performs the sweep of leftover temporaries.
    store = std::make_unique<PendingUploadsStore>(ExportHelper::getBaseDir());

    QStringList expectedLines;
    for (const auto& c : cases)
    {
        // A case marked removed must be gone, and every other case must still exist.
        EXPECT_NE(c.removed, QFileInfo::exists(c.path)) << c.label;
        if (c.removed)
            expectedLines << PlantedFiles::removalLine(c.path);
    }
    // Both lists are sorted, since the order in which leftovers are removed and logged is not
    // fixed.
    QStringList lines = log.texts("TemporaryFiles::removeLeftovers");
    lines.sort();
    expectedLines.sort();
    EXPECT_EQ(lines, expectedLines);
    EXPECT_EQ(store->getKeys(MUID), (QList<unsigned long>{first, second}));
    PendingUploadsStore::File file;
    ASSERT_TRUE(store->getFile(second, file));
    EXPECT_EQ(file.contents, "second");
    // After the sweep, new keys still come after the highest stored one.
    EXPECT_GT(add("0x00910002", "third"), second);
}
