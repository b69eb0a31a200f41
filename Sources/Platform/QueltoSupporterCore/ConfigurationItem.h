/*
 * A name and a string value: the name is fixed at construction, only the value can change, and a
 * default item has both empty.
 */
#pragma once

#include <QString>

// One named value of the supporter's preferences.
class ConfigurationItem
{
public:
    ConfigurationItem() = default;
    ConfigurationItem(const QString& name, const QString& value) : iName(name), iValue(value) {}

    QString getName() const { return iName; }
    QString getValue() const { return iValue; }
    void setValue(const QString& value) { iValue = value; }

private:
    QString iName;
    QString iValue;
};
