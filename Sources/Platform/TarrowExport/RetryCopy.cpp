/*
 * Keeps each activity that is waiting for a retry as two files side by side: the activity bytes
 * and a newline-separated list of exporter names. pathFor derives a path that stays the same for
 * the same activity from its start time and a hash of its bytes. write puts the list down before
 * the activity; read and findAll bring copies back, and remove deletes both files. SWITCHES ties
 * each exporter name to its on/off flag in PreferenceData. isWebExporter and restrictTo both work
 * from that table.
 */
#include "TarrowExport/RetryCopy.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "TarrowCore/PreferenceData.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstring>

namespace
{
const char* const COPY_SUFFIX = ".bin";
const char* const LIST_SUFFIX = ".exporters";

// Pairs an ExporterNames function with a pointer to the matching bool in PreferenceData. An
// exporter missing from SWITCHES is neither recognised by isWebExporter nor switched off by
// restrictTo.
struct Switch
{
    const char* (*name)();
    bool PreferenceData::*member;
};

const Switch SWITCHES[] = {
    {&ExporterNames::Stridely, &PreferenceData::stridelyEnabled},
    {&ExporterNames::MapMyFitness, &PreferenceData::mmfEnabled},
    {&ExporterNames::RunKeeper, &PreferenceData::runKeeperEnabled},
    {&ExporterNames::KML, &PreferenceData::kmlEnabled},
    {&ExporterNames::FIT, &PreferenceData::fitEnabled},
    {&ExporterNames::TCX, &PreferenceData::tcxEnabled},
    {&ExporterNames::GPX, &PreferenceData::gpxEnabled},
    {&ExporterNames::PWX, &PreferenceData::pwxEnabled},
    {&ExporterNames::CSV, &PreferenceData::csvEnabled},
    {&ExporterNames::Strava, &PreferenceData::stravaEnabled},
    {&ExporterNames::Endomondo, &PreferenceData::endomondoEnabled},
    {&ExporterNames::MyFitnessPal, &PreferenceData::myFitnessPalEnabled},
    {&ExporterNames::NikePlus, &PreferenceData::nikePlusEnabled},
    {&ExporterNames::Jawbone, &PreferenceData::jawboneEnabled},
    {&ExporterNames::TaiwanStridely, &PreferenceData::taiwanStridelyEnabled},
};

bool writeOwnerOnly(const QString& aPath, const QByteArray& aContents, QString* aFailure)
{
    // The lambda writes the temporary file; returning false at any step makes the whole write
    // fail.
    return ExportHelper::writeFileAtomically(
        aPath,
        [&](const QString& aTemporary) {
            QFile file(aTemporary);
            // Before a byte goes in, so that the contents are never readable by others.
            if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return false;
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            // A short write or a failed flush counts as failure. After close, error() also catches
            // errors raised while closing.
            if (file.write(aContents) != aContents.size() || !file.flush())
                return false;
            file.close();
            return file.error() == QFileDevice::NoError;
        },
        aFailure);
}
}

QString RetryCopy::pathFor(const PreferenceData& aPreferences, qint64 aStartUtc, const QByteArray& aActivity)
{
    // UTC is used so that the same start gives the same path in any time zone.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(aStartUtc, Qt::UTC);
    const QDate date = start.date();
    const QTime time = start.time();
    // Digits in the C locale whatever the user's.
    const QString day = QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
    // The name has the form "Workout_HH-MM-SS_" plus the first 16 hex digits of the SHA-1 plus
    // ".bin". Two different activities that start in the same second still get different names.
    const QString name = QString::asprintf("Workout_%02d-%02d-%02d_", time.hour(), time.minute(), time.second())
                         + QString::fromLatin1(QCryptographicHash::hash(aActivity, QCryptographicHash::Sha1).toHex().left(16))
                         + QLatin1String(COPY_SUFFIX);
    const QString separator(QDir::separator());
    const QString exportPath = ExportHelper::getBaseDir() + separator
                               + ExportHelper::safePathElement(aPreferences.watchName) + separator + day + separator + name;
    return ExportHelper::getRetryExportName(exportPath);
}

// "x.bin" gives "x.bin.exporters".
QString RetryCopy::exportersPath(const QString& aCopy) { return aCopy + QLatin1String(LIST_SUFFIX); }

bool RetryCopy::writeExporters(const QString& aCopy, const QStringList& aExporters, QString* aFailure)
{
    // The names are joined with a newline and one trailing newline, so {"Strava", "Endomondo"}
    // gives "Strava\nEndomondo\n". This file is not written owner-only.
    return ExportHelper::writeFileAtomically(exportersPath(aCopy), aExporters.join(QLatin1Char('\n')).toUtf8() + '\n',
                                             aFailure);
}

bool RetryCopy::write(const QString& aCopy, const QByteArray& aActivity, const QStringList& aExporters,
                      QString* aFailure)
{
    // Because of the short-circuit, a failed list write leaves the activity unwritten. The only
    // partial state left behind is a list without its copy, and findAll removes such a list.
    return writeExporters(aCopy, aExporters, aFailure)
           && ExportHelper::writeFileAtomically(aCopy, aActivity, aFailure);
}

bool RetryCopy::read(const QString& aCopy, QByteArray& aActivity, QStringList& aExporters)
{
    QFile copy(aCopy);
    if (!copy.open(QIODevice::ReadOnly))
        return false;
    aActivity = copy.readAll();
    aExporters.clear();
    QFile list(exportersPath(aCopy));
    if (list.open(QIODevice::ReadOnly))
    {
        // The trailing newline gives an empty last line, which is skipped. Whitespace is trimmed
        // and repeated names are kept once. A list that cannot be opened leaves aExporters empty,
        // and read still returns true.
        for (const QByteArray& line : list.readAll().split('\n'))
        {
            const QString name = QString::fromUtf8(line.trimmed());
            if (!name.isEmpty() && !aExporters.contains(name))
                aExporters.append(name);
        }
    }
    return true;
}

void RetryCopy::remove(const QString& aCopy)
{
    // The copy first: a list alone is cleaned up by the next search.
    QFile::remove(aCopy);
    QFile::remove(exportersPath(aCopy));
}

QStringList RetryCopy::findAll(const QString& aRetryDir)
{
    QStringList copies;
    QStringList orphans;
    // Both suffixes are matched so that orphaned lists can be found. Subfolders are walked because
    // copies lie below the watch and day folders.
    QDirIterator it(aRetryDir, {QLatin1Char('*') + QLatin1String(COPY_SUFFIX), QLatin1Char('*') + QLatin1String(LIST_SUFFIX)},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(COPY_SUFFIX)))
            copies.append(path);
        else if (!QFile::exists(path.chopped(static_cast<int>(std::strlen(LIST_SUFFIX)))))
            orphans.append(path);
    }
    for (const QString& orphan : orphans)
        QFile::remove(orphan);
    // Sorting full paths orders the copies by watch folder, then day, then the time in the name.
    copies.sort();
    return copies;
}

bool RetryCopy::writePrivate(const QString& aPath, const QByteArray& aContents, QString* aFailure)
{
    return writeOwnerOnly(aPath, aContents, aFailure);
}

bool RetryCopy::isWebExporter(const QString& aName)
{
    // SWITCHES also lists file formats (KML, FIT, TCX, GPX, PWX, CSV). Any name that
    // ExportHelper::isFileExporter accepts is rejected before the table lookup.
    if (ExportHelper::isFileExporter(aName))
        return false;
    for (const Switch& entry : SWITCHES)
    {
        if (aName == QLatin1String(entry.name()))
            return true;
    }
    return false;
}

void RetryCopy::restrictTo(PreferenceData& aPreferences, const QStringList& aExporters)
{
    for (const Switch& entry : SWITCHES)
    {
        // Names must match exactly. Flags of exporters that are in the list are left as they were
        // and are never switched on here.
        if (!aExporters.contains(QLatin1String(entry.name())))
            aPreferences.*entry.member = false;
    }
    aPreferences.sendAnonymousData = false;
}
