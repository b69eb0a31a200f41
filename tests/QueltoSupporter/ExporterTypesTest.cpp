// The program's table of exporters by preference number against the two other places that know
// them: the export library's table (names, switches, kinds) and the preferences (switches, sign-in,
// auto-open switches).
#include "ExporterTypes.h"

#include "Outbound/Road/ExporterTable.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/Preferences.h"

#include <QSet>

#include <gtest/gtest.h>

namespace
{
const SessionID WATCH(L"MUID-EXPORTERS");
}

TEST(ExporterTypes, AgreeWithTheExportLibrarysTable)
{
    QSet<QString> named;
    for (const ExporterTypes::Row& row : ExporterTypes::rows())
    {
        SCOPED_TRACE(row.number);
        if (!row.exportName)
            continue;
        const QString name = QLatin1String(row.exportName());
        const ExporterTable::Row* exported = ExporterTable::find(name);
        ASSERT_NE(exported, nullptr) << name.toStdString();
        EXPECT_EQ(exported->kind == ExporterTable::Kind::Web, row.kind == ExporterTypes::Kind::Web);
        EXPECT_FALSE(named.contains(name)) << "one preference number per exporter";
        named.insert(name);

        // The preference number switches the very exporter the export library runs.
        PreferenceData data;
        data.*(exported->enabled) = true;
        const Preferences preferences(WATCH, streamPreferenceData(data));
        for (const ExporterTypes::Row& other : ExporterTypes::rows())
            EXPECT_EQ(preferences.isExporterEnabled(other.number), other.number == row.number) << other.number;
    }
    // Only the PWX switch has no number: the window never shows it.
    QStringList unnamed;
    for (const ExporterTable::Row& exported : ExporterTable::rows())
        if (!named.contains(QLatin1String(exported.name)))
            unnamed << QLatin1String(exported.name);
    EXPECT_EQ(unnamed, QStringList{QStringLiteral("PWX")});
}

TEST(ExporterTypes, AgreeWithThePreferencesSwitches)
{
    int number = 0;
    for (const ExporterTypes::Row& row : ExporterTypes::rows())
    {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.number, number++) << "rows stand at their own number";
        EXPECT_EQ(ExporterTypes::find(row.number), &row);
        // A web service waits for its sign-in, a file format is on at once.
        Preferences preferences(WATCH);
        preferences.EnableExporter(row.number, nullptr);
        EXPECT_EQ(preferences.isExporterEnabled(row.number), row.kind == ExporterTypes::Kind::File);
        // Every page opened after an export has its switch.
        preferences.SetAutoOpen(row.number, true);
        if (row.autoOpenOrder >= 0)
        {
            EXPECT_TRUE(preferences.isAutoOpenEnabled(row.number));
            EXPECT_NE(row.exportName, nullptr);
        }
    }
    EXPECT_EQ(ExporterTypes::find(-1), nullptr);
    EXPECT_EQ(ExporterTypes::find(number), nullptr);
}
