#include "TarrowCore/TarrowProxy.h"

#include "TarrowCore/TarrowIni.h"

namespace
{
const QString SECTION = QStringLiteral("App");
}

TarrowProxy::TarrowProxy() = default;

TarrowProxy::TarrowProxy(int type, const QString& host, quint16 port) : iHost(host), iPort(port)
{
    setType(type);
}

TarrowProxy TarrowProxy::fromPreferences()
{
    TarrowProxy proxy;
    QString value;
    if (TarrowIni::GetKeyValue(SECTION, QStringLiteral("ProxyType"), value))
        proxy.setType(value.toInt());
    if (TarrowIni::GetKeyValue(SECTION, QStringLiteral("ProxyHost"), value))
        proxy.setHost(value);
    if (TarrowIni::GetKeyValue(SECTION, QStringLiteral("ProxyPort"), value))
        proxy.setPort(static_cast<quint16>(value.toUInt()));
    return proxy;
}

void TarrowProxy::toPreferences() const
{
    TarrowIni::SetKeyValue(SECTION, QStringLiteral("ProxyType"), QString::number(iType));
    TarrowIni::SetKeyValue(SECTION, QStringLiteral("ProxyHost"), iHost);
    TarrowIni::SetKeyValue(SECTION, QStringLiteral("ProxyPort"), QString::number(iPort));
}

int TarrowProxy::getType() const { return iType; }
QString TarrowProxy::getHost() const { return iHost; }
quint16 TarrowProxy::getPort() const { return iPort; }
void TarrowProxy::setType(int type) { iType = (type == Direct || type == Manual) ? type : System; }
void TarrowProxy::setHost(const QString& host) { iHost = host.trimmed(); }
void TarrowProxy::setPort(quint16 port) { iPort = port; }
