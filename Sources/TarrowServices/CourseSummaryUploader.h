#pragma once

#include "TarrowServices/ManifestServiceManager.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

class Preferences;

// Sends the watch's golf course summary to the course index service; the golf map files of a
// successful exchange come back as golfMapPayloads.
class CourseSummaryUploader : public ManifestServiceManager
{
    Q_OBJECT
public:
    struct GolfMapFile
    {
        QString fileId;
        QByteArray contents;
    };
    using GolfMapFiles = QVector<GolfMapFile>;

    CourseSummaryUploader(SessionID aID, ManifestDownloadCache* aCache, QObject* parent = nullptr);
    ~CourseSummaryUploader() override;

public slots:
    void onUploadCourseSummary(const ConfigService* aConfigService, const Preferences* aPrefs,
                               const QByteArray& aFileContents);

signals:
    void golfMapPayloads(SessionID aID, CourseSummaryUploader::GolfMapFiles aPayloads);

protected slots:
    void onDownloadedFile(QString aFileId, QByteArray aContents) override;
    void onDeleteFile(QString aFileId) override;

private slots:
    void onCourseSummaryProcessed(SessionID aID, bool aOk);

private:
    GolfMapFiles golfMapFiles;
};

Q_DECLARE_METATYPE(CourseSummaryUploader::GolfMapFiles)
