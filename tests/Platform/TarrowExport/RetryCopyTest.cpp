// Retry copies after a killed run: the start-up sweep removes what the run was writing beside the
// copies and the watch's data, and the copies themselves are found and read whole.
#include "TarrowExport/RetryCopy.h"
#include "Outbound/Road/ExportHelper.h"
#include "TarrowCore/PreferenceData.h"
#include "support/LogCapture.h"
#include "support/PlantedFiles.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
// Each test gets a fresh temporary home, set as ExportHelper's home path and cleared in TearDown,
// with the watch named Runner.
class RetryCopies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        preferences.watchName = QStringLiteral("Runner");
    }
    void TearDown() override { ExportHelper::setHomePath(QString()); }

    QTemporaryDir home;
    PreferenceData preferences;
};
}

// A real copy and its watch preferences are written, then four temporaries are planted. The sweep
// must remove and log the three dated to an earlier run, keep and not log the one from this run,
// and leave the copy readable whole with its preferences.
TEST_F(RetryCopies, TheStartUpSweepRemovesAKilledRunsTemporariesAndKeepsTheCopies)
{
    const QByteArray activity("a whole activity");
    const QString copy = RetryCopy::pathFor(preferences, 1400000000, activity);
    ASSERT_TRUE(RetryCopy::write(copy, activity, {QStringLiteral("Strava")}));
    const QString preferencesFile = ExportHelper::getRetryPreferencesName(copy);
    // The watch's preferences file, written as a private file.
    ASSERT_TRUE(RetryCopy::writePrivate(preferencesFile, "tokens"));
    // The path of a second copy that is never written, so only temporaries exist for it.
    const QString next = RetryCopy::pathFor(preferences, 1400003600, "another activity");
    const struct
    {
        const char* label;
        QString path;
        qint64 modified;
        bool removed;
    } cases[] = {
        {"a copy a killed run was writing", PlantedFiles::temporaryFor(next), PlantedFiles::earlierRun(), true},
        {"its list of exporters", PlantedFiles::temporaryFor(RetryCopy::exportersPath(next)),
         PlantedFiles::earlierRun(), true},
        {"the watch's preferences", PlantedFiles::temporaryFor(preferencesFile), PlantedFiles::earlierRun(), true},
        {"a copy this run writes", PlantedFiles::temporaryFor(next, 9), PlantedFiles::thisRun(), false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(PlantedFiles::plant(c.path, c.modified)) << c.label;
    LogCapture log;

    // Three planted cases are dated to an earlier run, and the sweep returns the number it
    // removed.
    EXPECT_EQ(3, ExportHelper::removeLeftoverTemporaries());

    for (const auto& c : cases)
    {
        EXPECT_NE(c.removed, QFileInfo::exists(c.path)) << c.label;
        // A removal line is logged for each removed file, and only for those.
        EXPECT_EQ(c.removed, log.contains("TemporaryFiles::removeLeftovers", PlantedFiles::removalLine(c.path)))
            << c.label;
    }
    // findAll must return only the real copy, not temporaries, the exporter list, or the
    // preferences.
    EXPECT_EQ(QStringList{copy}, RetryCopy::findAll(ExportHelper::getRetryDir(QString())));
    QByteArray read;
    QStringList exporters;
    ASSERT_TRUE(RetryCopy::read(copy, read, exporters));
    EXPECT_EQ(activity, read);
    EXPECT_EQ(QStringList{QStringLiteral("Strava")}, exporters);
    EXPECT_TRUE(QFileInfo::exists(preferencesFile));
}
