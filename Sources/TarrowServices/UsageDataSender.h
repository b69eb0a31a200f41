#pragma once

#include "TarrowCore/PreferenceData.h"

#include "Tether/FitnessDeviceInfo.h"

#include <QObject>
#include <QString>

class ConfigService;

// Posts the watch's device parameters and preferences to the maker's service. The post comes
// with the usage-data work; the caller releases the sender when dataSent arrives.
class UsageDataSender : public QObject
{
    Q_OBJECT
public:
    UsageDataSender(const ConfigService* aConfigService, QObject* parent);
    ~UsageDataSender() override;

    void Send(const QString& aApplicationVersion, const PreferenceData& aPrefs, const FitnessDeviceInfo& aDevice,
              bool aPopulateExporters);

signals:
    void dataSent(int aResult);

private:
    const ConfigService* iConfigService;
};
