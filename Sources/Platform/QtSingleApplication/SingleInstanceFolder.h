#pragma once

#include <QString>
#include <QStringList>

// Where the single-instance files (a lock and a local socket) of a name lie: the user's runtime
// folder, or, when the socket's path there would not fit in a local socket address (107 bytes),
// a short folder of the user's own, "quelto-<uid>" in the temporary folder ($TMPDIR, else /tmp).
// A later start with the same folders finds the same place.
class SingleInstanceFolder
{
public:
    // The folder for the socket named socketName and its lock; empty when there is none to use.
    // What a person should know (the fallback and why, or why there is none) goes to notes.
    static QString forSocket(const QString& socketName, QStringList* notes = nullptr);

    static bool fitsSocketAddress(const QString& path);
    static QString fallbackName();

    // Makes the folder (0700) when missing and checks it: a folder, not a symlink, this user's,
    // closed to others. False with the reason.
    static bool makePrivate(const QString& folder, QString* problem);
};
