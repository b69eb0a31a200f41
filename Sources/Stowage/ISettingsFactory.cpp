#include "Stowage/ISettingsFactory.h"

#include "Stowage/SettingsQuenwick.h"
#include "Stowage/SettingsSorrel.h"
#include "Stowage/SettingsTavi.h"

// Tollard watches keep their settings the way Tavi watches do.
ISettings* ISettingsFactory::create(const FitnessDeviceInfo& info)
{
    if (info.isTollardDevice())
        return new SettingsTavi(info);
    if (info.isQuenwickDevice())
        return new SettingsQuenwick(info);
    if (info.isTaviDevice() || info.isPellamDevice())
        return new SettingsTavi(info);
    return new SettingsSorrel(info);
}
