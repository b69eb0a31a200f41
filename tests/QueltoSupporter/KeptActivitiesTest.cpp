// The kept activities of the export road after a killed run: opening them removes the copy the run
// was writing and hands out the activities kept whole.
#include "KeptActivities.h"

#include "support/LogCapture.h"
#include "support/PlantedFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KeptActivities, OpeningRemovesTheCopyAKilledRunWasKeepingAndKeepsTheWholeOnes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString muid = QStringLiteral("QL0001");
    unsigned long key = 0;
    QString storeFolder;
    {
        // The first instance lives only in this block, so it is gone before the leftovers are
        // planted and only the reopened instance below meets them.
        KeptActivities kept(folder.path());
        // keep stores the bytes under the muid and hands back their key; the test only requires
        // that key to be nonzero.
        key = kept.keep(muid, "a whole activity");
        ASSERT_NE(0u, key);
        storeFolder = QFileInfo(folder.path() + QStringLiteral("/.pending")).absoluteFilePath();
        ASSERT_TRUE(QFileInfo(storeFolder).isDir());
    }
    // The name one past the kept key in the .pending folder: for key 7 it is .pending/8.upload, a
    // file no whole activity holds.
    const QString next = storeFolder + QStringLiteral("/") + QString::number(key + 1) + QStringLiteral(".upload");
    const QString killed = PlantedFiles::temporaryFor(next);
    const QString writing = PlantedFiles::temporaryFor(next, 5);
    // Two temporaries of the same target, one marked as left by an earlier run and one as this
    // run's; opening may remove only the first.
    ASSERT_TRUE(PlantedFiles::plant(killed, PlantedFiles::earlierRun()));
    ASSERT_TRUE(PlantedFiles::plant(writing, PlantedFiles::thisRun()));
    LogCapture log;

    KeptActivities reopened(folder.path());

    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_EQ(QStringList{PlantedFiles::removalLine(killed)},
              log.texts(QStringLiteral("TemporaryFiles::removeLeftovers")));
    EXPECT_TRUE(QFileInfo::exists(writing)) << "another window of this run may be keeping it";
    // The planted temporaries add no key: the muid still lists just the whole activity.
    EXPECT_EQ(QList<unsigned long>{key}, reopened.keys(muid));
    QByteArray activity;
    ASSERT_TRUE(reopened.read(key, activity));
    EXPECT_EQ(QByteArray("a whole activity"), activity);
}
