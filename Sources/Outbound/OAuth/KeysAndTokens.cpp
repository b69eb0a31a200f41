/*
 * Fills OAuth requests with a consumer pair, looked up by exporter name in one process-wide
 * source, and with the user's token and secret from the preferences. setConsumerKeys replaces the
 * source under a mutex, and each lookup copies the shared_ptr under the same mutex. A source that
 * is replaced or cleared while an export runs therefore stays alive until the lookup that copied
 * it is done. Without a source, every consumer key and secret is set empty.
 */
#include "Outbound/OAuth/KeysAndTokens.h"

#include "Outbound/Road/ExporterNames.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <mutex>

namespace
{
std::mutex sourceMutex;
// Null until setConsumerKeys installs a source, and null again after it is given null.
std::shared_ptr<const IOAuthConsumerKeys> source;

std::shared_ptr<const IOAuthConsumerKeys> currentSource()
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    // Copying the shared_ptr while the lock is held keeps the object alive after the lock is
    // released, even if another thread replaces the source at once.
    return source;
}
}

const char* const KeysAndTokens::SPARE_PAIR = "Spare";
const char* const KeysAndTokens::REGISTRATION_PAIR = "StridelyRegistration";

void KeysAndTokens::setConsumerKeys(std::shared_ptr<const IOAuthConsumerKeys> keys)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = std::move(keys);
}

void KeysAndTokens::initOAuthRequest(KQOAuthRequest* request, const PreferenceData& preferences, bool stridely,
                                     bool mapMyFitness)
{
    if (stridely)
        fill(request, QLatin1String(ExporterNames::Stridely()), preferences.stridelyToken,
             preferences.stridelyTokenSecret);
    else
        fill(request, QLatin1String(mapMyFitness ? ExporterNames::MapMyFitness() : SPARE_PAIR), preferences.mmfToken,
             preferences.mmfTokenSecret);
}

void KeysAndTokens::initOAuthRequestEndomondo(KQOAuthRequest* request, const PreferenceData& preferences)
{
    fill(request, QLatin1String(ExporterNames::Endomondo()), preferences.endomondoToken,
         preferences.endomondoTokenSecret);
}

void KeysAndTokens::initOAuthRequestRegistration(KQOAuthRequest* request)
{
    // An empty token and secret: the registration request is signed with the consumer pair alone.
    fill(request, QLatin1String(REGISTRATION_PAIR), QString(), QString());
}

QString KeysAndTokens::consumerKey(const QString& pairName)
{
    const std::shared_ptr<const IOAuthConsumerKeys> keys = currentSource();
    return keys ? keys->consumerPair(pairName).key : QString();
}

void KeysAndTokens::fill(KQOAuthRequest* request, const QString& exporterName, const QString& token,
                         const QString& tokenSecret)
{
    // A null request is ignored without any report.
    if (request == nullptr)
        return;
    const std::shared_ptr<const IOAuthConsumerKeys> keys = currentSource();
    // With no source, a default pair stands in, with both fields empty. The settings source also
    // answers an empty pair for a name it never read.
    const OAuthConsumerPair pair = keys ? keys->consumerPair(exporterName) : OAuthConsumerPair();
    request->setConsumerKey(pair.key);
    request->setConsumerSecretKey(pair.secret);
    request->setToken(token);
    request->setTokenSecret(tokenSecret);
}
