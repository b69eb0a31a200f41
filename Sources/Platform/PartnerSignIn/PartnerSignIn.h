#pragma once

#include "PartnerSignIn/PartnerSignInConfig.h"

#include "TarrowCore/IPartnerSignIn.h"

#include <memory>

class IOAuthConsumerKeys;

// The partners' sign-ins as the program installs them in Preferences at start-up: each exporter
// type of PartnerSignInConfig runs its partner's protocol with the configured addresses and time-out,
// and with the consumer pair of the partner's export name from the keys (for OAuth 2 partners the
// pair's key is the client id and its secret, when set, the client secret). A partner that is not
// configured fails its sign-in, logged, without contacting anyone.
class PartnerSignIn : public IPartnerSignIn
{
public:
    PartnerSignIn(const PartnerSignInConfig& aConfig, std::shared_ptr<const IOAuthConsumerKeys> aKeys);
    ~PartnerSignIn() override;

    PartnerSignInRun* start(int aExporterType, QObject* aParent) override;

private:
    PartnerSignInConfig iConfig;
    std::shared_ptr<const IOAuthConsumerKeys> iKeys;
};
