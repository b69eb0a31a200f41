#pragma once

class FitnessDeviceInfo;
class ISettings;

class ISettingsFactory
{
public:
    ISettingsFactory& operator=(const ISettingsFactory&) { return *this; }

    // A settings object without contents, of the variant that fits the watch's model; null for
    // a watch without settings. The caller owns it.
    static ISettings* create(const FitnessDeviceInfo& info);
};
