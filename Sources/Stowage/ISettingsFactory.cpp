#include "Stowage/ISettingsFactory.h"

#include "Stowage/ISettings.h"

// No settings model yet: every watch reads as one without settings.
ISettings* ISettingsFactory::create(const FitnessDeviceInfo&)
{
    return nullptr;
}
