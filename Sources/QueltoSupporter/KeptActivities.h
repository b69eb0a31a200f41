#pragma once

#include "TarrowExport/PendingUploadsStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The activities of the export road that the watch's exporter has not answered for yet. The
// content hub deletes an activity from the watch in the call that hands it over, so until the
// exporter reports it (worked, or failed with its retry copies written) its bytes are kept here,
// durably, and a later window of the same watch exports what it finds again.
//
// A store of its own, beside the pending uploads: the retry uploader sends every file of that
// store to the maker's service, which the export road must not do.
class KeptActivities
{
public:
    // The folder gets a store of its own below it.
    explicit KeptActivities(const QString& aFolder);

    // The key under which the bytes are on disk; 0 when they could not be kept.
    unsigned long keep(const QString& aMUID, const QByteArray& aActivity);
    void drop(unsigned long aKey);
    // The watch's kept activities, oldest first.
    QList<unsigned long> keys(const QString& aMUID) const;
    bool read(unsigned long aKey, QByteArray& aActivity) const;

    // How a log line names an activity that has no file name: its size and CRC-32.
    static QString describe(const QByteArray& aActivity);

private:
    PendingUploadsStore iStore;
};
