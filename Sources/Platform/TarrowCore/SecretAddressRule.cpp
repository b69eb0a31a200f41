/*
 * Decides whether a request carrying credentials may go to an address: any https host, or plain
 * http only to this computer. admits() logs refusals using refusal(), which names only the scheme
 * and host.
 */
#include "TarrowCore/SecretAddressRule.h"

#include "TarrowBase/Logger.h"

#include <QHostAddress>
#include <QUrl>

namespace
{
bool isThisComputer(const QString& aHost)
{
    // Only the literal name counts. Any other host name fails the address parse below and is
    // refused over http.
    if (aHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(aHost);
    return !address.isNull() && address.isLoopback();
}
}

bool SecretAddressRule::allows(const QUrl& aUrl)
{
    if (!aUrl.isValid() || aUrl.host().isEmpty())
        return false;
    // Lowercased, so "HTTPS" passes too.
    const QString scheme = aUrl.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isThisComputer(aUrl.host());
}

bool SecretAddressRule::admits(const QUrl& aUrl, const char* aWhere)
{
    if (allows(aUrl))
        return true;
    Logger::LogWarning(aWhere, refusal(aUrl));
    return false;
}

QString SecretAddressRule::refusal(const QUrl& aUrl)
{
    return QStringLiteral("Refused \"%1\" address on host \"%2\": credentials go over https only, plain http "
                          "only to this computer")
        .arg(aUrl.scheme(), aUrl.host());
}
