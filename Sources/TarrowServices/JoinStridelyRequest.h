#pragma once

#include "Stowage/UserProfile.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class ConfigService;
class QTimer;

// Joins the maker's sports service: the user signs up in the web browser while this request
// polls for the account's tokens. The sign-up and the polls come with the account work.
class JoinStridelyRequest : public QObject
{
    Q_OBJECT
public:
    JoinStridelyRequest(const SessionID& aID, QObject* parent);
    ~JoinStridelyRequest() override;

    void StartRegistration(const ConfigService* aConfigService, const UserProfile& aProfile,
                           const FitnessDeviceInfo& aDevice);
    void CancelRegistration();

    int registrationTimeoutSecs() const;

signals:
    void showWebPage(QString aUrl);
    void stridelyTokensRetrieved(const SessionID& aID, QString& aToken, QString& aSecret);
    void stridelyRegistrationComplete(const SessionID& aID);
    void stridelyRegistrationCancelled(const SessionID& aID);
    void stridelyRegistrationError(const SessionID& aID);

private slots:
    void onPollForStridelyTokens();
    void onPollTimeout();

private:
    void stopPollingForStridelyTokens();

    SessionID iSessionID;
    QTimer* iPollTimer;
    QTimer* iTimeoutTimer;
    int iTimeoutSecs;
};
