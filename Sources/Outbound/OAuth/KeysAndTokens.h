#pragma once

#include <QString>

#include <memory>

class IOAuthConsumerKeys;
class KQOAuthRequest;
struct PreferenceData;

// Fills an OAuth request with the consumer pair of its service and the user's token. The pairs
// come from the source installed with setConsumerKeys; without one, or without a pair for the
// service, the consumer key and secret stay empty and the request is refused unsent.
class KeysAndTokens
{
public:
    KeysAndTokens() = delete;

    // The pair used when neither flag of initOAuthRequest is set.
    static const char* const SPARE_PAIR;
    // The pair of the sign-up with the maker's service, apart from the export pairs.
    static const char* const REGISTRATION_PAIR;

    // Once at start, before exports run; safe while they run. Null removes the source.
    static void setConsumerKeys(std::shared_ptr<const IOAuthConsumerKeys> keys);

    // stridely: the Stridely pair and token; else mapMyFitness: the MapMyFitness pair, else the
    // spare pair; both of these with the MapMyFitness token.
    static void initOAuthRequest(KQOAuthRequest* request, const PreferenceData& preferences, bool stridely,
                                 bool mapMyFitness);
    static void initOAuthRequestEndomondo(KQOAuthRequest* request, const PreferenceData& preferences);
    // The registration pair and no token: the user has none yet.
    static void initOAuthRequestRegistration(KQOAuthRequest* request);
    // The non-secret half of a pair; empty when it is not configured.
    static QString consumerKey(const QString& pairName);

private:
    static void fill(KQOAuthRequest* request, const QString& exporterName, const QString& token,
                     const QString& tokenSecret);
};
