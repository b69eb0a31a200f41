// Makes an emulated watch folder that "--system-test" serves: one watch that plugs itself in,
// its preferences (a name, the six file formats on) and one ride recorded a few hours ago.
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/activity/ActivityScenario.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
const char* const SERIAL = "SYSTEST01";
const int RIDE_SECONDS = 3600;

bool write(const QDir& watch, const QString& name, const QByteArray& bytes)
{
    QFile file(watch.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    std::fprintf(stderr, "sample-watch: cannot write %s: %s\n", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
    return false;
}

// An hour on the bike round a loop, with a lap at half time and a short stop.
QByteArray ride()
{
    ActivityTest::ScenarioSettings settings;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    settings.startUtc = static_cast<std::uint32_t>(now - 3 * 3600 - now % 60);
    settings.utcOffset = QDateTime::currentDateTime().offsetFromUtc();
    ActivityTest::ActivityScenario scenario(settings);
    // A 13 km loop, more of it than the hour takes.
    std::vector<ActivityTest::LatLon> loop;
    for (int round = 0; round < 3; ++round)
        loop.insert(loop.end(), {{52.5000, 13.4000}, {52.5300, 13.4000}, {52.5300, 13.4500}, {52.5000, 13.4500}});
    scenario.path(loop);
    ActivityTest::Effort effort;
    effort.speed = 7.5;
    effort.cadence = 85;
    effort.heartRate = 135;
    scenario.start(ActivityTest::CYCLING).move(RIDE_SECONDS / 2, effort).lap();
    scenario.pause(120).move(RIDE_SECONDS / 2, effort).end();
    const std::vector<unsigned char>& bytes = scenario.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: sample-watch <folder> [<watch name>]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QLatin1String(SERIAL)))
    {
        std::fprintf(stderr, "sample-watch: cannot make %s\n", qPrintable(folder.filePath(QLatin1String(SERIAL))));
        return 1;
    }
    const QDir watch(folder.filePath(QLatin1String(SERIAL)));

    PreferenceData preferences;
    preferences.watchName = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Sample rider");
    // The window reads a watch only once it has joined the sports service; without a token
    // nothing goes to it.
    preferences.stridelyEnabled = true;
    preferences.csvEnabled = preferences.fitEnabled = preferences.gpxEnabled = true;
    preferences.kmlEnabled = preferences.pwxEnabled = preferences.tcxEnabled = true;

    const QByteArray devinfo =
        R"({"hwRev": 3, "swVer": "1.2.3", "productId": 1200, "recoveryMode": 0, "bluetoothVer": 7})";
    const bool written = write(watch, QStringLiteral("devinfo"), devinfo)
                         && write(watch, QStringLiteral("autostart"), {})
                         && write(watch, QStringLiteral("0x00f20000"), streamPreferenceData(preferences))
                         && write(watch, QStringLiteral("0x00910001"), ride());
    if (!written)
        return 1;
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(watch.absolutePath())));
    return 0;
}
