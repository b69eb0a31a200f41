/*
 * Adapts a KQOAuthManager to IOAuthManager. The wrapper owns the OAuth manager and, when one is
 * given, the network manager. It re-emits the OAuth manager's requestReady as its own and forwards
 * error and status queries unchanged. executeRequest sends each request with a base network
 * request taken from the configuration service.
 */
#include "Outbound/OAuth/KQOAuthManagerWrapper.h"

#include "KQOAuth/KQOAuthManager.h"
#include "TarrowCore/ConfigService.h"

#include <QNetworkAccessManager>

KQOAuthManagerWrapper::KQOAuthManagerWrapper(const ConfigService* configService,
                                             QNetworkAccessManager* networkManager, QObject* parent)
    : IOAuthManager(parent), mManager(new KQOAuthManager(this)), mConfigService(configService)
{
    if (networkManager != nullptr)
    {
        // A child made after the OAuth manager: that one drops its transfers before this goes.
        networkManager->setParent(this);
        mManager->setNetworkManager(networkManager);
    }
    // A signal-to-signal connection passes each reply straight to the wrapper's listeners.
    connect(mManager, &KQOAuthManager::requestReady, this, &IOAuthManager::requestReady);
}

// Cuts the forwarding before the QObject base destroys the children, so nothing is emitted on a
// wrapper that is being torn down.
KQOAuthManagerWrapper::~KQOAuthManagerWrapper() { disconnect(mManager, nullptr, this, nullptr); }

void KQOAuthManagerWrapper::executeRequest(KQOAuthRequest* request)
{
    // Without a configuration service the request still goes, with the manager's defaults.
    const QNetworkRequest prepared =
        mConfigService != nullptr ? mConfigService->getRequest(QString(), QString(), QString(), false) : QNetworkRequest();
    mManager->executeRequest(request, prepared);
}

int KQOAuthManagerWrapper::lastError() const { return mManager->lastError(); }
QString KQOAuthManagerWrapper::lastErrorString() const { return mManager->lastErrorString(); }
int KQOAuthManagerWrapper::httpStatus() const { return mManager->httpStatusOfNetworkError(); }

KQOAuthManager* KQOAuthManagerWrapper::oauthManager() const { return mManager; }
