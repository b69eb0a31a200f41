#include "TarrowServices/JoinStridelyRequest.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QTimer>

namespace
{
const int DEFAULT_REGISTRATION_TIMEOUT_SECS = 1800;
}

JoinStridelyRequest::JoinStridelyRequest(const SessionID& aID, QObject* parent)
    : QObject(parent), iSessionID(aID), iPollTimer(new QTimer(this)), iTimeoutTimer(new QTimer(this)),
      iTimeoutSecs(SystemConfig::GetStridelRegistrationTimeoutSecs())
{
    if (iTimeoutSecs == 0)
        iTimeoutSecs = DEFAULT_REGISTRATION_TIMEOUT_SECS;
    iPollTimer->setSingleShot(true);
    iTimeoutTimer->setSingleShot(true);
    connect(iPollTimer, &QTimer::timeout, this, &JoinStridelyRequest::onPollForStridelyTokens);
    connect(iTimeoutTimer, &QTimer::timeout, this, &JoinStridelyRequest::onPollTimeout);
}

JoinStridelyRequest::~JoinStridelyRequest() = default;

void JoinStridelyRequest::StartRegistration(const ConfigService* aConfigService, const UserProfile& aProfile,
                                            const FitnessDeviceInfo& aDevice)
{
    Logger::LogInformation("JoinStridelyRequest::StartRegistration", QString());
    Q_UNUSED(aConfigService);
    Q_UNUSED(aProfile);
    Q_UNUSED(aDevice);
}

void JoinStridelyRequest::CancelRegistration()
{
    Logger::LogInformation("JoinStridelyRequest::CancelRegistration", QString());
    stopPollingForStridelyTokens();
    emit stridelyRegistrationCancelled(iSessionID);
}

int JoinStridelyRequest::registrationTimeoutSecs() const
{
    return iTimeoutSecs;
}

void JoinStridelyRequest::onPollForStridelyTokens()
{
    Logger::LogInformation("JoinStridelyRequest::onPollForStridelyTokens", QString());
}

void JoinStridelyRequest::onPollTimeout()
{
    Logger::LogInformation("JoinStridelyRequest::onPollTimeout",
                           QStringLiteral("Registration timedout after %1 s").arg(iTimeoutSecs));
    stopPollingForStridelyTokens();
    emit stridelyRegistrationCancelled(iSessionID);
}

void JoinStridelyRequest::stopPollingForStridelyTokens()
{
    iPollTimer->stop();
    iTimeoutTimer->stop();
}
