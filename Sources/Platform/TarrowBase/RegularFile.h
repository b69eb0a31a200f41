#pragma once

#include <QFile>
#include <QString>

// Files opened by name without following a symbolic link at that name: for folders where another
// process may leave one (the dump folder), so that nothing outside is read or written through it.
// Only the name itself is checked; the folders on the way are the program's own.
class RegularFile
{
public:
    enum Result
    {
        Opened,
        // A link, a folder, a pipe or a device lies at the name: it never will be opened.
        NotRegular,
        // Missing, or the system refused: it may open another time.
        Failed
    };

    RegularFile() = delete;

    // A regular file lies at the name itself, not behind a link.
    static bool isRegular(const QString& path);
    // Opens the regular file at the name for reading; `file` then reads from the very file that
    // was checked, whatever is put at the name afterwards.
    static Result openForReading(QFile& file, const QString& path, QString* error = nullptr);
    // Creates the file, owner-only, where nothing of any kind lies at the name yet (not even a
    // dangling link); writes go straight to the file.
    static bool createNew(QFile& file, const QString& path, QString* error = nullptr);
};
