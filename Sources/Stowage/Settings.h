#pragma once

#include "Stowage/ISettings.h"
#include "Stowage/ISettingsStorage.h"

#include "Tether/FitnessDeviceInfo.h"

#include <memory>
#include <vector>

// ISettings over a storage (the binary settings file or the REST settings message). The watch
// families differ only in their storage and in the keys kept when contents are merged.
class Settings : public ISettings
{
public:
    Settings(const FitnessDeviceInfo& info, const unsigned int* keys, int count);
    // Copies would share or silently drop the storage; clone() is the way to copy.
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
    ~Settings() override;

    static void LogProfile(const char* where, const UserProfile& profile);

    ISettings* clone() const override;
    // The REST settings message for a watch with a REST interface, else the binary settings file.
    ISettingsStorage* createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents) override;
    bool isUpdated() const override;
    UserProfile getProfile() const override;
    QByteArray getContents() const override;
    void setUpdated(bool updated) override;
    void setContents(const QByteArray& contents) override;
    // Only settings files merge; other storages are left as they are.
    void mergeContents(const FitnessDeviceInfo& info, const QByteArray& contents) override;
    void setProfile(const UserProfile& profile) override;
    void setKeyValue(KeyId key, unsigned int value) override;
    bool getKeyValue(KeyId key, unsigned int& value) const override;

    const std::vector<unsigned int>& getMergeKeys() const { return mergeKeys; }
    const FitnessDeviceInfo& getDeviceInfo() const { return deviceInfo; }

protected:
    ISettingsStorage* getStorage() const { return storage.get(); }

private:
    FitnessDeviceInfo deviceInfo;
    bool updated = false;
    std::unique_ptr<ISettingsStorage> storage;
    std::vector<unsigned int> mergeKeys;
};
