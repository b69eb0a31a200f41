#pragma once

#include <QString>

// The description of a connected device as the tray shows it: identity, name and state.
class DeviceNav
{
public:
    enum State { None = 0, Connected = 1, Busy = 2, Disconnected = 3 };

    DeviceNav() = default;
    DeviceNav(const QString& muid, const QString& name, int state) : iMUID(muid), iName(name), iState(state) {}

    // The description of "no device".
    static const DeviceNav& NoDevice();

    QString getMUID() const { return iMUID; }
    QString getName() const { return iName; }
    int getState() const { return iState; }
    bool isNoDevice() const { return iMUID.isEmpty(); }
    void setName(const QString& name) { iName = name; }
    void setState(int state) { iState = state; }

    bool operator==(const DeviceNav& other) const
    {
        return iMUID == other.iMUID && iName == other.iName && iState == other.iState;
    }

private:
    QString iMUID;
    QString iName;
    int iState = None;
};
