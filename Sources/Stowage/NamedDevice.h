#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One entry of the hub's device list, as the tray menu shows it.
struct NamedDevice
{
    QString name; // the watch name from its preferences, else the MUID
    QString muid;
};

Q_DECLARE_METATYPE(NamedDevice)
Q_DECLARE_METATYPE(QList<NamedDevice>)
