#pragma once

#include <QString>

// Hands a file to the desktop's default handler for its type (a package goes to the desktop's
// software installer, which asks the user first). The path travels as one argument of the handler
// program, never through a shell. Tests put a recording subclass in its place.
class DesktopOpener
{
public:
    static constexpr const char* DEFAULT_PROGRAM = "xdg-open";

    explicit DesktopOpener(const QString& aProgram = QString::fromLatin1(DEFAULT_PROGRAM));
    virtual ~DesktopOpener();

    // True when the handler program started; what it then does with the file is its own business.
    // A relative path is refused, so that no path can pass for an option of the program.
    virtual bool openFile(const QString& aPath);

    QString program() const;

private:
    QString iProgram;
};
