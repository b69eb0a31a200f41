#pragma once

#include <QString>

class QUrl;

// Where a request that carries a token, a secret or the preferences file may go: to an https
// address, or over plain http only to this computer (a loopback address or "localhost"), so that
// tests and local proxies keep working. Every road that sends such a request asks admits() before
// it connects, and a refused request fails with that road's own error without a connection.
class SecretAddressRule
{
public:
    // Whether such a request may go to aUrl; an address without a host never may.
    static bool allows(const QUrl& aUrl);
    // allows(); a refusal is logged under aWhere with the address's scheme and host only (its
    // path and query may hold a token).
    static bool admits(const QUrl& aUrl, const char* aWhere);
    // The refusal's text, naming the scheme and host only.
    static QString refusal(const QUrl& aUrl);
};
