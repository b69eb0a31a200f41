#pragma once

#include <QString>
#include <QtGlobal>

// The temporary files that ExportHelper::writeFileAtomically fills beside its targets: their one
// naming, the ones this process holds, and the removal of those that a killed run left behind.
//
// A temporary is named "." + target name + "." + 16 lowercase hex digits + ".tmp". A file counts
// as left over when it has exactly that form, no writer of this process holds it, and it was last
// modified before this run started; nothing else is ever removed.
class TemporaryFiles
{
public:
    TemporaryFiles() = delete;

    static QString nameFor(const QString& targetName, quint64 number);
    // True for exactly the names nameFor makes.
    static bool isTemporaryName(const QString& fileName);

    // A new temporary for the target, made exclusively in the folder, so nobody else's file is
    // written or renamed; it is held until release(). Empty on failure, with `error` set.
    static QString create(const QString& folder, const QString& targetName, QString& error);
    // After the temporary was renamed or removed.
    static void release(const QString& temporaryPath);

    // When this run started, in milliseconds since the epoch: taken as the program loads.
    static qint64 runStartMSecs();

    // Removes the left-over temporaries of the folder itself (not below it), logging each; the
    // number removed.
    static int removeLeftovers(const QString& folder);
};
