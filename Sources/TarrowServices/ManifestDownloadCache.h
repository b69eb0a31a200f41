#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

// Files downloaded during manifest exchanges, kept on disk for the rest of the run so that one
// address is fetched once. The index lives in memory only: files of earlier runs are never read,
// and clear() deletes them with the rest. Every operation holds the mutex for its whole run.
class ManifestDownloadCache : public QObject
{
    Q_OBJECT
public:
    // Touches no file and does not create the folder.
    explicit ManifestDownloadCache(QString folder);
    ~ManifestDownloadCache() override;

    bool put(QString url, const QByteArray& bytes);
    // False, with bytes untouched, for an unknown address or an unreadable file; an empty file
    // counts as a miss.
    bool get(QString url, QByteArray& bytes) const;
    bool contains(QString url) const;
    // Deletes every ".cache" file of the folder, this run's and earlier runs', and empties the index.
    void clear();

private:
    QString cacheFolder;
    QString filePrefix;
    unsigned int fileCounter = 0;
    mutable QMutex mutex;
    QMap<QString, QString> urlIndex;
};
