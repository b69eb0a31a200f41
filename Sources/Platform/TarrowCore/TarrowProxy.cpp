/*
 * Moves the proxy choice between a TarrowProxy and the "App" section of the preferences, either
 * the live file through TarrowIni or a given IniFile copy. Every value passes through the setters,
 * so type and host are normalized however they arrive.
 */
#include "TarrowCore/TarrowProxy.h"

#include "TarrowBase/IniFile.h"
#include "TarrowCore/TarrowIni.h"

namespace
{
const QString SECTION = QStringLiteral("App");
const QString TYPE = QStringLiteral("ProxyType");
const QString HOST = QStringLiteral("ProxyHost");
const QString PORT = QStringLiteral("ProxyPort");
}

TarrowProxy::TarrowProxy() = default;

// Goes through setType, so an out-of-range type becomes System.
TarrowProxy::TarrowProxy(int type, const QString& host, quint16 port) : iHost(host), iPort(port)
{
    setType(type);
}

TarrowProxy TarrowProxy::fromPreferences() { return fromIni(TarrowIni::GetPreferences()); }

void TarrowProxy::toPreferences() const
{
    // Each SetKeyValue writes the file at once, so this makes three writes.
    TarrowIni::SetKeyValue(SECTION, TYPE, QString::number(iType));
    TarrowIni::SetKeyValue(SECTION, HOST, iHost);
    TarrowIni::SetKeyValue(SECTION, PORT, QString::number(iPort));
}

TarrowProxy TarrowProxy::fromIni(const IniFile& preferences)
{
    TarrowProxy proxy;
    QString value;
    if (preferences.GetKeyValue(SECTION, TYPE, value))
        proxy.setType(value.toInt());
    if (preferences.GetKeyValue(SECTION, HOST, value))
        proxy.setHost(value);
    if (preferences.GetKeyValue(SECTION, PORT, value))
        proxy.setPort(portFromText(value));
    return proxy;
}

void TarrowProxy::toIni(IniFile& preferences) const
{
    preferences.SetKeyValue(SECTION, TYPE, QString::number(iType));
    preferences.SetKeyValue(SECTION, HOST, iHost);
    preferences.SetKeyValue(SECTION, PORT, QString::number(iPort));
}

quint16 TarrowProxy::portFromText(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    // "8080" gives 8080. "70000" is too large and "-1" fails to parse, so both give 0.
    return ok && port <= 65535 ? static_cast<quint16>(port) : 0;
}

int TarrowProxy::getType() const { return iType; }
QString TarrowProxy::getHost() const { return iHost; }
quint16 TarrowProxy::getPort() const { return iPort; }
void TarrowProxy::setType(int type) { iType = (type == Direct || type == Manual) ? type : System; }
// Trimmed, so stray spaces in the file do not enter the host name.
void TarrowProxy::setHost(const QString& host) { iHost = host.trimmed(); }
void TarrowProxy::setPort(quint16 port) { iPort = port; }
