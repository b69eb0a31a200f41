#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct PreferenceData;

// The retry copy of an activity whose web exports failed: the activity file as the watch wrote
// it, at ExportHelper::getRetryExportName of its export path (base/.retry/<watch>/<day>/...),
// and beside it "<copy>.exporters", the exporter names still to do, one a line. The watch's
// preferences and device lie two folders up (ExportHelper::getRetryPreferencesName and
// getRetryDeviceInfoName), shared by the watch's copies and readable by the user alone: the
// preferences hold the service tokens.
class RetryCopy
{
public:
    RetryCopy() = delete;

    // The copy's path for an activity that starts at the UTC seconds: the day and time of the
    // start and a hash of the bytes, so the same activity always gets the same copy. Creates the
    // copy's folder.
    static QString pathFor(const PreferenceData& aPreferences, qint64 aStartUtc, const QByteArray& aActivity);
    static QString exportersPath(const QString& aCopy);

    // The list first, then the activity, each written atomically: a copy that exists is whole.
    static bool write(const QString& aCopy, const QByteArray& aActivity, const QStringList& aExporters,
                      QString* aFailure = nullptr);
    static bool writeExporters(const QString& aCopy, const QStringList& aExporters, QString* aFailure = nullptr);
    // False when the activity cannot be read; a missing list gives an empty one.
    static bool read(const QString& aCopy, QByteArray& aActivity, QStringList& aExporters);
    static void remove(const QString& aCopy);
    // Every copy below the retry folder, in name order; lists without their copy are removed.
    static QStringList findAll(const QString& aRetryDir);

    // Written atomically and readable by the user alone from the moment it exists.
    static bool writePrivate(const QString& aPath, const QByteArray& aContents, QString* aFailure = nullptr);

    // Web services only: no file format, the elevation step, the anonymous upload or our upload.
    static bool isWebExporter(const QString& aName);
    // Switches off every exporter the list does not name, and the anonymous upload (it went
    // with the first export).
    static void restrictTo(PreferenceData& aPreferences, const QStringList& aExporters);
};
