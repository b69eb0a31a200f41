#pragma once

#include "TarrowExport/PendingUploadsStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The activities of the export road that are safe nowhere else. The content hub deletes an
// activity from the watch only once it is kept here, durably; it stays until the exporter has
// answered for it and every failed exporter is covered by a copy of the exporter's own (a retry
// or unprocessed copy). A later window of the same watch exports what it finds again: to the
// exporters its list names, or to all of them when it has none (the program ended before the
// exporter answered).
//
// A store of its own, beside the pending uploads: the retry uploader sends every file of that
// store to the maker's service, which the export road must not do.
class KeptActivities
{
public:
    // The folder gets a store of its own below it; the lists lie beside it, one per key. Opening
    // it removes what an earlier run's writes left half done.
    explicit KeptActivities(const QString& aFolder);
    // The program's folder of kept activities: beside the pending uploads (without a store, below
    // the activities folder).
    static QString folderBeside(const PendingUploadsStore* aPendingUploads);

    // The key under which the bytes are on disk; 0 when they could not be kept.
    unsigned long keep(const QString& aMUID, const QByteArray& aActivity);
    void drop(unsigned long aKey);
    // The watch's kept activities, oldest first.
    QList<unsigned long> keys(const QString& aMUID) const;
    bool read(unsigned long aKey, QByteArray& aActivity) const;

    // The exporters a kept activity is still for; empty: every one the preferences switch on.
    bool setExporters(unsigned long aKey, const QStringList& aExporters, QString* aFailure = nullptr);
    QStringList exporters(unsigned long aKey) const;

    // How a log line names an activity that has no file name: its size and CRC-32.
    static QString describe(const QByteArray& aActivity);

private:
    QString listPath(unsigned long aKey) const;

    QString iFolder;
    PendingUploadsStore iStore;
};
