/*
 * Keeps the start-at-login choice in two places in step: a value in the registry file and an XDG
 * autostart desktop entry. set checks the path, writes the value and then the entry, and reports
 * success only when both were written; remove deletes both and checks that neither remains. isOn
 * compares only file names, and execLine quotes the path for the entry's Exec key.
 */
#include "StartAtLogin.h"

#include "ApplicationIdentity.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace
{
bool hasControlCharacter(const QString& aText)
{
    for (const QChar c : aText)
    {
        // Control characters such as a newline would break the entry's line-based format.
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}
}

QString StartAtLogin::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + applicationName() + QStringLiteral(".desktop");
}

QString StartAtLogin::value()
{
    const QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
    return registry.value(applicationExeName()).toString();
}

bool StartAtLogin::isOn()
{
    const QString path = value();
    // Only the file names are compared, so the same file name in another folder also counts as on.
    return !path.isEmpty()
           && QFileInfo(QDir::fromNativeSeparators(path)).fileName()
                  == QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Example: /opt/a$b becomes "/opt/a\$b" in quotes, then "/opt/a\\$b" once backslashes are doubled;
// 50% becomes 50%%.
QString StartAtLogin::execLine(const QString& aProgram)
{
    // Quoted as one argument ("\", '"', '`' and '$' escaped within the quotes), then written as
    // a desktop-entry string, where a backslash is doubled; '%' would start a field code.
    QString quoted;
    for (const QChar c : aProgram)
    {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The doubling comes after quoting, so both the escape backslashes and any backslashes in the
    // path are doubled.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

bool StartAtLogin::set(const QString& aProgram)
{
    const char* const where = "StartAtLogin::set";
    if (aProgram.isEmpty() || hasControlCharacter(aProgram))
    {
        Logger::LogWarning(where, QStringLiteral("Not a program path for a login entry"));
        return false;
    }
    QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
    // The entry is still written when the value failed; ok carries both results.
    registry.setValue(applicationExeName(), QDir::toNativeSeparators(aProgram));
    registry.sync();
    bool ok = registry.status() == QSettings::NoError;

    const QString entry = entryPath();
    // The autostart folder may not exist yet; if it cannot be made, the open below fails and is
    // logged.
    QDir().mkpath(QFileInfo(entry).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // old entry whole.
    QSaveFile file(entry);
    const QByteArray text = QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=")
                            + applicationDisplayName().toUtf8() + QByteArrayLiteral("\nExec=")
                            + execLine(aProgram).toUtf8()
                            + QByteArrayLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    {
        Logger::LogWarning(where, QStringLiteral("Cannot write %1").arg(entry));
        ok = false;
    }
    return ok;
}

bool StartAtLogin::remove()
{
    QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
    registry.remove(applicationExeName());
    registry.sync();
    const QString entry = entryPath();
    if (QFileInfo::exists(entry) && !QFile::remove(entry))
        Logger::LogWarning("StartAtLogin::remove", QStringLiteral("Cannot remove %1").arg(entry));
    // Success is judged by reading the state back, not by the remove calls themselves.
    return registry.status() == QSettings::NoError && !registry.contains(applicationExeName())
           && !QFileInfo::exists(entry);
}
