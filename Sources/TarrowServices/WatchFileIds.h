#pragma once

#include <QString>
#include <QStringList>

// How the online services match what the session manager confirms (a write, a deletion, an
// error) to the files they wait for.
namespace WatchFileIds
{
// The first entry that contains the id, without regard to case; -1 for none, and for an empty id,
// which would match anything.
int indexOfConfirmed(const QStringList& aWaiting, const QString& aFileID);
// The first entry that the text contains, without regard to case; -1 for none. An empty entry is
// in every text.
int indexWithin(const QStringList& aEntries, const QString& aText);
}  // namespace WatchFileIds
