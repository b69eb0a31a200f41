#pragma once

#include <QString>

class IniFile;

// The proxy choice of the preferences: 0 direct, 1 the system's settings, 2 a manual host and
// port. Kept in the section "App" ("ProxyType", "ProxyHost", "ProxyPort") of prefs.ini or of a
// copy of it; without a type the system's settings apply.
class TarrowProxy
{
public:
    enum Type { Direct = 0, System = 1, Manual = 2 };

    TarrowProxy();
    TarrowProxy(int type, const QString& host, quint16 port);

    static TarrowProxy fromPreferences();
    void toPreferences() const;
    // The same keys in a given copy of the preferences: an absent key keeps the default.
    static TarrowProxy fromIni(const IniFile& preferences);
    void toIni(IniFile& preferences) const;
    // A port that is no number, or none a port can be, counts as none (0).
    static quint16 portFromText(const QString& text);

    int getType() const;
    QString getHost() const;
    quint16 getPort() const;
    void setType(int type);
    void setHost(const QString& host);
    void setPort(quint16 port);

private:
    int iType = System;
    QString iHost;
    quint16 iPort = 0;
};
