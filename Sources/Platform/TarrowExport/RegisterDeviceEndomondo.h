#pragma once

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ConfigService;
class KQOAuthManager;
class KQOAuthRequest;

// Registers a watch as a device of the user's Endomondo account once the sign-in brought the
// tokens: one signed POST (KeysAndTokens::initOAuthRequestEndomondo) of the watch's description to
// the Endomondo address of the exporter configuration (Exporter/EndomondoUrl) followed by
// DEVICES_PATH, within Exporter/EndomondoTimeoutSecs (or the manager's idle time-out). It reports
// exactly once, after StartRegistration has returned: registeredDeviceEndomondo with the id from
// the answer's "id" (letters, digits, ".", "_" and "-", at most MAX_DEVICE_ID characters: the id
// goes into workout addresses), or registerDeviceEndomondoError with a text that holds no token.
class RegisterDeviceEndomondo : public QObject
{
    Q_OBJECT
public:
    static const char* const DEVICES_PATH;
    static constexpr int MAX_DEVICE_ID = 64;

    // The configuration service is the watch's; the address is the export configuration's.
    RegisterDeviceEndomondo(const ConfigService* aConfigService, QString aWatchMuid, const PreferenceData& aPreferences,
                            const FitnessDeviceInfo& aDevice, QObject* aParent = nullptr);
    ~RegisterDeviceEndomondo() override;

    // Once; a second call is ignored.
    void StartRegistration();

signals:
    void registeredDeviceEndomondo(QString aDeviceId);
    void registerDeviceEndomondoError(QString aErrStr);

private:
    QByteArray deviceDocument() const;
    void onReady(const QByteArray& aReply);
    void report(bool aRegistered, const QString& aText);

    QString iWatchMuid;
    PreferenceData iPreferences;
    FitnessDeviceInfo iDevice;
    KQOAuthManager* iManager;
    KQOAuthRequest* iRequest;
    bool iStarted = false;
    bool iReported = false;
};
