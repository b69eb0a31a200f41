/*
 * Two case-insensitive substring searches that run in opposite directions: a waiting entry holding
 * the id, or the text holding an entry.
 */
#include "TarrowServices/WatchFileIds.h"

int WatchFileIds::indexOfConfirmed(const QStringList& aWaiting, const QString& aFileID)
{
    if (aFileID.isEmpty())
        return -1;
    for (int i = 0; i < aWaiting.size(); ++i)
    {
        if (aWaiting.at(i).contains(aFileID, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

int WatchFileIds::indexWithin(const QStringList& aEntries, const QString& aText)
{
    for (int i = 0; i < aEntries.size(); ++i)
    {
        // Here the text contains the entry, not the entry the text.
        if (aText.contains(aEntries.at(i), Qt::CaseInsensitive))
            return i;
    }
    return -1;
}
