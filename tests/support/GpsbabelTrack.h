#pragma once

// What gpsbabel, a reader that is not ours, finds in a written file: its track points. gpsbabel is
// a test dependency (tools/install-deps.sh); a missing or failing gpsbabel fails the test.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace GpsbabelTrack
{
struct Point
{
    double latitude;
    double longitude;
    double altitude;  // NaN when the file has none
    std::int64_t utc;
};

// format: gpsbabel's input format name (gpx, gtrnctr, kml, garmin_fit).
inline std::vector<Point> read(const QString& format, const QString& path)
{
    std::vector<Point> points;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    EXPECT_FALSE(program.isEmpty()) << "gpsbabel is a test dependency (tools/install-deps.sh)";
    if (program.isEmpty())
        return points;
    QProcess process;
    process.start(program, {"-t", "-i", format, "-f", path, "-o", "unicsv", "-F", "-"});
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << "gpsbabel did not finish";
    EXPECT_EQ(0, process.exitCode()) << process.readAllStandardError().toStdString();
    QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    // Without a point there is only a header, or nothing.
    if (lines.size() < 2)
        return points;
    const QList<QByteArray> header = lines.takeFirst().trimmed().split(',');
    const int lat = header.indexOf("Latitude");
    const int lon = header.indexOf("Longitude");
    const int alt = header.indexOf("Altitude");
    const int date = header.indexOf("Date");
    const int time = header.indexOf("Time");
    EXPECT_TRUE(lat >= 0 && lon >= 0 && date >= 0 && time >= 0) << header.join(',').toStdString();
    if (lat < 0 || lon < 0 || date < 0 || time < 0)
        return points;
    for (const QByteArray& line : lines)
    {
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() <= std::max({lat, lon, alt, date, time}))
            continue;
        QDateTime when = QDateTime::fromString(QString::fromLatin1(cells[date] + ' ' + cells[time].left(8)),
                                               QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        when.setTimeSpec(Qt::UTC);
        const double altitude = alt >= 0 && !cells[alt].isEmpty() ? cells[alt].toDouble() : std::nan("");
        points.push_back({cells[lat].toDouble(), cells[lon].toDouble(), altitude, when.toSecsSinceEpoch()});
    }
    return points;
}
}
