// The exporter table as the preferences file sees it: every exporter switch that the file can
// set is built by the shipped factory, in the factory's order, and a switch set off is not.

#include "OAuthTestSupport.h"

#include "Outbound/OAuth/IOAuthManagerFactory.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExportRequestsFactory.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceFile.h"
#include "Tether/FitnessDeviceInfo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVector>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// `exporter` is the name that getName returns for the built request; `web` marks an online service
// rather than a file format.
struct Switch
{
    const char* key;  // of the preferences file
    const char* exporter;
    bool web;
};

// In the factory's order.
const Switch switches[] = {
    {"StridelyEnabled", "Stridely", true},
    {"MmfEnabled", "MapMyFitness", true},
    {"RunKeeperEnabled", "RunKeeper", true},
    {"KmlEnabled", "KML", false},
    {"FitEnabled", "FIT", false},
    {"TcxEnabled", "TCX", false},
    {"GpxEnabled", "GPX", false},
    {"PwxEnabled", "PWX", false},
    {"CsvEnabled", "CSV", false},
    {"StravaEnabled", "Strava", true},
    {"EndomondoEnabled", "Endomondo", true},
    {"MyFitnessPalEnabled", "MyFitnessPal", true},
    {"NikePlusEnabled", "NikePlus", true},
    {"JawboneEnabled", "Jawbone", true},
    {"TaiwanStridelyEnabled", "TaiwanStridely", true},
};

// Switches the watch window keeps for its rows that no exporter of the export road serves.
const char* const rowOnlySwitches[] = {"TrainingPeaksEnabled", "HtmlEnabled", "XmlEnabled"};

// Each OAuth request gets an idle manager from the test support, so web exporters can be built
// without any sign-in.
class SigningFactory : public IOAuthManagerFactory
{
public:
    IOAuthManager* create(const char*) override { return new OutboundTest::IdleOAuthManager; }
};

// The keys of one kind that the preferences file writes.
QList<QByteArray> keysEndingIn(const QByteArray& ending)
{
    QList<QByteArray> keys;
    // Streams a default PreferenceData and takes the text before '=' on each line; a line without
    // '=' is kept whole, since left(-1) returns the full line.
    for (const QByteArray& line : streamPreferenceData(PreferenceData()).split('\n'))
    {
        const QByteArray key = line.left(line.indexOf('='));
        if (key.endsWith(ending))
            keys << key;
    }
    return keys;
}

class ExporterTableTest : public ::testing::Test
{
protected:
    // Preferences read from a file that sets every token and the given switches.
    static PreferenceData readWith(const QList<QByteArray>& onKeys)
    {
        // Every token key is set, so each web exporter has its token and the switches given are
        // the only thing that varies.
        QByteArray file = "WatchName=W\n";
        for (const QByteArray& key : keysEndingIn("Token"))
            file += key + "=t\n";
        for (const QByteArray& key : onKeys)
            file += key + "=1\n";
        PreferenceData preferences;
        EXPECT_TRUE(populatePreferenceData(preferences, file));
        return preferences;
    }

    std::vector<std::string> built(const PreferenceData& preferences)
    {
        // Built with only the OAuth factory; the activity is an empty workout.
        ExportRequestsFactory factory(nullptr, nullptr, &oauth);
        QVector<IExportRequest*> requests;
        factory.create(requests, activity, device, preferences, &owner);
        std::vector<std::string> names;
        for (IExportRequest* request : requests)
        {
            // Each request is parented to `owner`, yet all are deleted here so repeated calls do
            // not pile up children.
            EXPECT_EQ(&owner, request->parent());
            names.emplace_back(request->getName());
        }
        qDeleteAll(requests);
        return names;
    }

    SigningFactory oauth;
    const unsigned char noBytes[1] = {0};
    Workout::WorkoutInfo activity{noBytes, 0};
    FitnessDeviceInfo device;
    QObject owner;
};

TEST_F(ExporterTableTest, EverySwitchOfThePreferencesFileIsAnExporterOfTheTable)
{
    QList<QByteArray> listed;
    for (const Switch& s : switches)
        listed << s.key;
    for (const char* key : rowOnlySwitches)
        listed << key;
    for (const QByteArray& key : keysEndingIn("Enabled"))
        EXPECT_TRUE(listed.contains(key)) << key.toStdString() << " switches on no exporter the test knows";
    // Together with the containment checks above, equal sizes mean the file's switches and the
    // listed ones are the same set.
    EXPECT_EQ(listed.size(), keysEndingIn("Enabled").size());

    for (const char* key : rowOnlySwitches)
    {
        const PreferenceData alone = readWith({key});
        // A row-only switch turns on no online exporter and makes the factory build nothing.
        EXPECT_FALSE(hasOnlineExporter(alone)) << key;
        EXPECT_TRUE(built(alone).empty()) << key;
    }

    for (const Switch& s : switches)
    {
        const PreferenceData alone = readWith({s.key});
        // Each switch alone is either a web or a file exporter, never both, and it counts as an
        // exporter either way.
        EXPECT_EQ(s.web, hasOnlineExporter(alone)) << s.key;
        EXPECT_EQ(!s.web, ExportHelper::hasFileExporter(alone)) << s.key;
        EXPECT_TRUE(ExportHelper::hasAnyExporter(alone)) << s.key;
        EXPECT_EQ(!s.web, ExportHelper::isFileExporter(s.exporter)) << s.key;
    }
}

TEST_F(ExporterTableTest, TheFactoryBuildsEverySwitchedOnExporterInItsOrderAndNoneSwitchedOff)
{
    QList<QByteArray> all;
    std::vector<std::string> everyExporter;
    for (const Switch& s : switches)
    {
        all << s.key;
        everyExporter.emplace_back(s.exporter);
    }
    // With every switch on, the factory builds all fifteen exporters in the table's order.
    EXPECT_EQ(everyExporter, built(readWith(all)));
    EXPECT_TRUE(built(readWith({})).empty());

    for (const Switch& off : switches)
    {
        SCOPED_TRACE(off.key);
        QList<QByteArray> others = all;
        others.removeAll(off.key);
        std::vector<std::string> expected = everyExporter;
        // The find always succeeds because every exporter of the table is in everyExporter.
        expected.erase(std::find(expected.begin(), expected.end(), std::string(off.exporter)));
        EXPECT_EQ(expected, built(readWith(others)));
        // The switch on alone builds exactly that exporter.
        EXPECT_EQ((std::vector<std::string>{off.exporter}), built(readWith({off.key})));
    }
}
}
