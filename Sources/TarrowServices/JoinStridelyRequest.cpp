/*
 * Signs up a user with a registration service and waits for the new account's OAuth tokens.
 * StartRegistration checks the configuration, builds a signed sign-up address from the profile,
 * hands it out through showWebPage, and starts polling a second signed address. Polling goes on
 * until a reply's status says the tokens are ready, a poll fails, or the single-shot time-out
 * fires. Only one poll is out at a time: each reply either restarts iPollTimer or stops the
 * time-out and ends with an error or the token signals. stopPollingForStridelyTokens bumps iRun
 * and drops any outstanding reply, which lets StartRegistration notice that one of its own
 * signals' slots stopped or restarted the flow.
 */
#include "TarrowServices/JoinStridelyRequest.h"

#include "TarrowServices/ReplyFields.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/JsonReply.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TarrowHelper.h"
#include "TarrowCore/TransferLimits.h"

#include <json/json.h>

#include <QLocale>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

namespace
{
// Types passed with report to ErrorSignaller: an unparsable reply, a network error, a refused
// configuration, address or reply, and SSL errors.
const int ERROR_BAD_JSON = 14;
const int ERROR_NETWORK = 15;
const int ERROR_REFUSED = 16;
const int ERROR_SSL = 17;

// Member names whose values maskMembers replaces, at any depth of a reply.
const char* const TOKEN_MEMBERS[] = {"access_token", "access_secret"};

// The status words in the order they are tested: a status holding a word to wait and a word of
// success waits.
struct StatusWord
{
    const char* word;
    bool success;
};
// Any word with success false means poll again, AccessKey or TRUE means the tokens are read, and a
// status holding none of them is refused. The test is a case-insensitive substring one, so "Not
// Yet Started" matches "Not Yet" and polls again.
const StatusWord STATUS_WORDS[] = {{"FALSE", false},   {"Invalid Signature", false}, {"Not Yet", false},
                                   {"Started", false}, {"Processing", false},        {"AccessKey", true},
                                   {"TRUE", true}};

// The log and the error reports get scheme, host and path: the query carries the profile and
// the signature.
QString withoutQuery(const QUrl& aUrl) { return TarrowHelper::withoutSecrets(aUrl.toString(QUrl::FullyEncoded), aUrl); }

// Masks each token member of every object at any depth and tells whether any was masked. The
// recursive call comes before || so it always runs; written the other way round, the first hit
// would stop the rest from being masked.
bool maskMembers(Json::Value& aValue)
{
    bool masked = false;
    if (aValue.isObject())
    {
        for (const char* name : TOKEN_MEMBERS)
        {
            if (aValue.isMember(name))
            {
                aValue[name] = JoinStridelyRequest::TOKEN_MASK;
                masked = true;
            }
        }
        for (const std::string& name : aValue.getMemberNames())
            masked = maskMembers(aValue[name]) || masked;
    }
    else if (aValue.isArray())
    {
        for (Json::Value& item : aValue)
            masked = maskMembers(item) || masked;
    }
    return masked;
}
}

// Put in place of each token value: as a JSON string in JSON bodies, bare in form bodies.
const char* const JoinStridelyRequest::TOKEN_MASK = "********";

// Both timers are single-shot: the poll timer is restarted after each waiting reply, while the
// time-out runs once per registration.
JoinStridelyRequest::JoinStridelyRequest(const SessionID& aID, QObject* parent)
    : QObject(parent), iSessionID(aID), iPollTimer(new QTimer(this)), iTimeoutTimer(new QTimer(this)),
      iTimeoutSecs(SystemConfig::GetStridelRegistrationTimeoutSecs())
{
    // A limit below a second is no limit the user could meet.
    if (iTimeoutSecs <= 0)
        iTimeoutSecs = DEFAULT_TIMEOUT_SECS;
    // Capped so that iTimeoutSecs * 1000 later fits in an int; a setting of 3000000 becomes
    // 2147483.
    iTimeoutSecs = std::min(iTimeoutSecs, std::numeric_limits<int>::max() / 1000);
    iPollTimer->setSingleShot(true);
    iTimeoutTimer->setSingleShot(true);
    connect(iPollTimer, &QTimer::timeout, this, &JoinStridelyRequest::onPollForStridelyTokens);
    connect(iTimeoutTimer, &QTimer::timeout, this, &JoinStridelyRequest::onPollTimeout);
}

// An outstanding reply is a child: it goes with the request, aborted and without a signal.
JoinStridelyRequest::~JoinStridelyRequest() = default;

// Any earlier flow is stopped first. A missing configuration or a refused sign-up address is only
// logged and reported, and none of the registration signals is emitted.
void JoinStridelyRequest::StartRegistration(const ConfigService* aConfigService, const UserProfile& aProfile,
                                            const FitnessDeviceInfo& aDevice)
{
    const char* where = "JoinStridelyRequest::StartRegistration";
    Logger::LogInformation(where, QString());
    stopPollingForStridelyTokens();
    iConfigService = aConfigService;
    // The retry count sent with each poll starts again at 0.
    iPollCount = 0;

    const QString missing = missingConfiguration();
    if (!missing.isEmpty())
    {
        const QString text = QStringLiteral("Cannot register: %1").arg(missing);
        Logger::LogError(0, where, text);
        report(ERROR_REFUSED, text);
        return;
    }

    Logger::LogInformation(where, QStringLiteral("Sending user profile in registration"));
    // The C locale keeps the birth date in plain digits, whatever the user's locale.
    const QLocale c = QLocale::c();
    Parameters parameters;
    parameters.insert(QStringLiteral("v"), KeysAndTokens::consumerKey(QLatin1String(KeysAndTokens::REGISTRATION_PAIR)));
    parameters.insert(QStringLiteral("l"), QString::number(quint32(std::max(0, aProfile.language))));
    // Negative values go out as 0; weight is divided by 1000 and height by 10, so a weight of
    // 72500 is sent as 72.
    parameters.insert(QStringLiteral("w"), QString::number(quint32(std::max(0, aProfile.weight / 1000))));
    parameters.insert(QStringLiteral("h"), QString::number(quint32(std::max(0, aProfile.height / 10))));
    parameters.insert(QStringLiteral("d"), c.toString(aProfile.dateOfBirth, QStringLiteral("yyyy-MM-dd")));
    parameters.insert(QStringLiteral("s"), aProfile.isMale ? QStringLiteral("1") : QStringLiteral("0"));
    // The same units value is sent for both uw and uh.
    parameters.insert(QStringLiteral("uw"), QString::number(quint32(std::max(0, aProfile.units))));
    parameters.insert(QStringLiteral("uh"), QString::number(quint32(std::max(0, aProfile.units))));
    if (aDevice.isGolfDevice())
        parameters.insert(QStringLiteral("devicetype"), QStringLiteral("golf"));
    parameters.insert(QStringLiteral("week_start_day"), aProfile.weekStartDay.ToString());

    // The configured query items are merged into parameters and signed with them; an empty URL
    // means the address or the signing was refused.
    const QUrl url = signedUrl(CSKey::user_register, parameters);
    const QNetworkRequest request = url.isEmpty() ? QNetworkRequest()
                                                  : iConfigService->getRequest(url.toString(QUrl::FullyEncoded),
                                                                               QString(), QString(), false);
    if (request.url().isEmpty())
    {
        const QString text = QStringLiteral("Cannot register: the sign-up address was refused");
        Logger::LogError(0, where, text);
        report(ERROR_REFUSED, text);
        return;
    }

    // A receiver of showWebPage may delete this object or stop or restart the flow, which bumps
    // iRun; both are checked after each call that emits.
    const int run = iRun;
    const QPointer<JoinStridelyRequest> self(this);
    emit showWebPage(request.url().toString(QUrl::FullyEncoded));
    // The owner may have stopped or started over from its slot.
    if (!self || run != iRun)
        return;
    Logger::LogInformation(where, QStringLiteral("Sign-up page %1").arg(withoutQuery(request.url())));
    // The first poll goes out at once with retry 0; it can fail synchronously and stop the flow,
    // hence the second check.
    onPollForStridelyTokens();
    if (!self || run != iRun)
        return;
    // From the start of the registration, not from the last poll.
    iTimeoutTimer->start(iTimeoutSecs * 1000);
}

// Emits stridelyRegistrationCancelled even when nothing was running.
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

// Returns a comma-joined list of what is missing, or an empty string when both service addresses
// are acceptable and the registration consumer pair gives a valid OAuth request.
QString JoinStridelyRequest::missingConfiguration() const
{
    const ConfigService* config = iConfigService.data();
    if (config == nullptr)
        return QStringLiteral("no configuration service");
    QStringList missing;
    for (const char* key : {CSKey::user_register, CSKey::user_register_poll})
    {
        if (!ConfigService::isAcceptableUrl(QUrl(config->getServiceUrl(QLatin1String(key)))))
            missing << QStringLiteral("no address for %1").arg(QLatin1String(key));
    }
    // Probed on a request of its own: the secret does not leave KeysAndTokens.
    KQOAuthRequest probe;
    // The probe is never sent; the reserved .invalid host only gives initRequest a well-formed
    // address.
    probe.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("https://probe.invalid/")));
    KeysAndTokens::initOAuthRequestRegistration(&probe);
    if (!probe.isValid())
        missing << QStringLiteral("no consumer pair %1").arg(QLatin1String(KeysAndTokens::REGISTRATION_PAIR));
    return missing.join(QStringLiteral(", "));
}

// Moves the configured address's query items into aParameters so they get signed, logging only
// their names, and returns the address without its query.
QUrl JoinStridelyRequest::getServiceUrl(const char* aKey, Parameters& aParameters) const
{
    const char* where = "JoinStridelyRequest::getServiceUrl";
    QUrl url(iConfigService->getServiceUrl(QLatin1String(aKey)), QUrl::TolerantMode);
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    Logger::LogInformation(where,
                           QStringLiteral("IN URL: %1 (%2 query items)").arg(withoutQuery(url)).arg(items.size()));
    for (const auto& item : items)
    {
        Logger::LogInformation(where, QStringLiteral("ADD: %1").arg(item.first));
        aParameters.insert(item.first, item.second);
    }
    // Rebuilt without the query, so each item appears only once, in the query signedUrl builds.
    url = QUrl(url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery), QUrl::TolerantMode);
    Logger::LogInformation(where, QStringLiteral("OUT URL: %1").arg(withoutQuery(url)));
    return url;
}

// Returns an empty URL when the address fails isAcceptableUrl or SecretAddressRule, or when the
// OAuth request is not valid; otherwise the address whose query holds every parameter and the
// OAuth fields. aParameters gains device_id.
QUrl JoinStridelyRequest::signedUrl(const char* aKey, Parameters& aParameters) const
{
    const char* where = "JoinStridelyRequest::initRequest";
    QUrl url = getServiceUrl(aKey, aParameters);
    // Both addresses carry the consumer key and the signature, and the poll's answer brings the
    // new account's tokens: no plain http to another computer.
    if (!ConfigService::isAcceptableUrl(url) || !SecretAddressRule::admits(url, where))
        return QUrl();
    // Added only after the address checks pass.
    aParameters.insert(QStringLiteral("device_id"), QString::fromStdWString(iSessionID.getUniqueWString()));

    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest, url, 0);
    request.setHttpMethod(KQOAuthRequest::GET);
    KeysAndTokens::initOAuthRequestRegistration(&request);
    request.setAdditionalParameters(aParameters);
    if (!request.isValid())
        return QUrl();

    // Every item encoded once, by the signing's own rules: Qt's query encoding would keep a "+"
    // of the signature, which the service reads as a space.
    QByteArray query;
    // Joins name=value pairs with &, with each side run through percentEncode.
    const auto append = [&query](const QString& aName, const QString& aValue) {
        if (!query.isEmpty())
            query += '&';
        query += KQOAuthRequest::percentEncode(aName) + '=' + KQOAuthRequest::percentEncode(aValue);
    };
    Logger::LogInformation(where, QStringLiteral("Additional parameters"));
    const Parameters additional = request.additionalParameters();
    const QStringList keys = additional.keys();
    const QStringList values = additional.values();
    // keys and values come from the same map and pair up by index.
    for (int i = 0; i < keys.size(); ++i)
    {
        Logger::LogInformation(where, QStringLiteral("  %1").arg(keys.at(i)));
        append(keys.at(i), values.at(i));
    }
    Logger::LogInformation(where, QStringLiteral("Request parameters"));
    for (const QByteArray& item : request.requestParameters())
    {
        // name="percent-encoded value"
        const int equals = item.indexOf('=');
        // The value is decoded before append encodes it again, so a signature part ab%2B stays
        // ab%2B in the query instead of becoming ab%252B.
        const QString name = QString::fromUtf8(item.left(equals));
        QByteArray value = item.mid(equals + 1);
        value.replace('"', QByteArray());
        Logger::LogInformation(where, QStringLiteral("  %1").arg(name));
        append(name, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    // StrictMode keeps the already encoded query exactly as built.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// Sends retry with the count before this poll (0, then 1, ...). Any failure to build or send stops
// the flow and emits stridelyRegistrationError; the reply is handled in
// onAuthorizedRequestReplyReceived.
void JoinStridelyRequest::onPollForStridelyTokens()
{
    const char* where = "JoinStridelyRequest::onPollForStridelyTokens";
    Logger::LogInformation(where, QString());
    Parameters parameters;
    parameters.insert(QStringLiteral("retry"), QString::number(iPollCount));
    ++iPollCount;

    const ConfigService* config = iConfigService.data();
    if (config == nullptr)
    {
        failPoll(QStringLiteral("the configuration service is gone"));
        return;
    }
    const QUrl url = signedUrl(CSKey::user_register_poll, parameters);
    if (url.isEmpty())
    {
        // A refused poll address is reported as well as signalled; the other send failures are
        // only logged and signalled.
        report(ERROR_REFUSED, QStringLiteral("Cannot poll: the poll address was refused"));
        failPoll(QStringLiteral("the poll address was refused"));
        return;
    }
    INetworkAccessManager* access = config->getNetworkAccess();
    if (access == nullptr)
    {
        failPoll(QStringLiteral("no network access"));
        return;
    }
    QNetworkRequest request = config->getRequest(url.toString(QUrl::FullyEncoded), QString(), QString(), false);
    TransferLimits::capBody(request, MAX_POLL_REPLY_BYTES);
    Logger::LogInformation(where, withoutQuery(url));
    iReply = access->get(request);
    if (iReply == nullptr)
    {
        failPoll(QStringLiteral("the poll could not be sent"));
        return;
    }
    // iReply marks the one current poll; every reply slot ignores any other sender.
    iReply->setParent(this);
    connect(iReply, &INetworkReply::finished, this, &JoinStridelyRequest::onAuthorizedRequestReplyReceived);
    connect(iReply, &INetworkReply::error, this, &JoinStridelyRequest::onReplyError);
    connect(iReply, &INetworkReply::sslErrors, this, &JoinStridelyRequest::onSslErrors);
}

void JoinStridelyRequest::failPoll(const QString& aWhy)
{
    Logger::LogError(0, "JoinStridelyRequest::onPollForStridelyTokens", QStringLiteral("Cannot poll: %1").arg(aWhy));
    stopPollingForStridelyTokens();
    emit stridelyRegistrationError(iSessionID);
}

// iReply is cleared first, so a stop from a slot of a signal below has nothing to drop. A non-zero
// code or an unparsable body ends with an error. A waiting status restarts the poll timer while
// the time-out keeps counting. A success status with both tokens emits them.
void JoinStridelyRequest::onAuthorizedRequestReplyReceived()
{
    const char* where = "JoinStridelyRequest::onAuthorizedRequestReplyReceived";
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr || reply != iReply)
        return;
    iReply = nullptr;
    const int code = reply->getErrorCode();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // Masked before it is cut: a cut through a token would hide it from the mask.
    const QString shownBody = Logger::Excerpt(maskedTokens(body));
    Logger::LogInformation(where, QStringLiteral("Error code %1").arg(code));
    Logger::LogInformation(where, shownBody);

    // Stopped before any signal: a slot that starts over keeps its new time-out.
    if (code != 0)
    {
        Logger::LogInformation(where, QStringLiteral("Cannot connect"));
        iTimeoutTimer->stop();
        emit stridelyRegistrationError(iSessionID);
        return;
    }
    Json::Value root;
    if (!JsonReply::read(body, root))
    {
        Logger::LogInformation(where, QStringLiteral("Could not parse json"));
        iTimeoutTimer->stop();
        report(ERROR_BAD_JSON, shownBody);
        emit stridelyRegistrationError(iSessionID);
        return;
    }

    QString status;
    bool readable = true;
    // A JSON null leaves status empty but readable; no word matches, so the reply is refused
    // below.
    if (root.isNull())
    {
        Logger::LogInformation(where, QStringLiteral("Value is null"));
    }
    else
    {
        Json::Value member;
        readable = ReplyFields::member(root, "status", false, member) && ReplyFields::text(member, status);
    }
    Logger::LogInformation(where, QStringLiteral("Status %1").arg(status));

    const StatusWord* found = nullptr;
    // The first table entry found in the status decides: "Processing" polls again, "AccessKey ok"
    // reads the tokens.
    if (readable)
    {
        for (const StatusWord& word : STATUS_WORDS)
        {
            if (status.contains(QLatin1String(word.word), Qt::CaseInsensitive))
            {
                found = &word;
                break;
            }
        }
    }
    if (found != nullptr && !found->success)
    {
        Logger::LogInformation(where, QStringLiteral("Poll again"));
        iPollTimer->start(POLL_GAP_MS);
        return;
    }

    QString token;
    QString secret;
    if (found != nullptr)
    {
        Json::Value tokenValue;
        Json::Value secretValue;
        // Both members must exist and be text; if either is missing, the reply is refused.
        readable = ReplyFields::member(root, "access_token", false, tokenValue) && ReplyFields::text(tokenValue, token)
                   && ReplyFields::member(root, "access_secret", false, secretValue)
                   && ReplyFields::text(secretValue, secret);
    }
    iTimeoutTimer->stop();
    if (found == nullptr || !readable)
    {
        report(ERROR_REFUSED, shownBody);
        emit stridelyRegistrationError(iSessionID);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Retrieved Tokens"));
    // Checked because a receiver of stridelyTokensRetrieved may delete this object.
    const QPointer<JoinStridelyRequest> self(this);
    emit stridelyTokensRetrieved(iSessionID, token, secret);
    if (self)
        emit stridelyRegistrationComplete(iSessionID);
}

// Reports only: it neither stops the timers nor emits a registration signal.
void JoinStridelyRequest::onReplyError(QNetworkReply::NetworkError aError)
{
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr || reply != iReply)
        return;
    const QString text = ExportHelper::getErrorReport(reply);
    Logger::LogWarning("JoinStridelyRequest::onReplyError", QStringLiteral("%1: %2").arg(int(aError)).arg(text));
    report(ERROR_NETWORK, text);
}

// The sender is compared with iReply directly, so SSL errors of a dropped reply are not reported.
void JoinStridelyRequest::onSslErrors(QList<QSslError> aSslErrors)
{
    if (sender() != iReply)
        return;
    const QString text = ExportHelper::getSslErrorReport(aSslErrors);
    Logger::LogWarning("JoinStridelyRequest::onSslErrors", text);
    report(ERROR_SSL, text);
}

// Fires iTimeoutSecs after the start of the registration and ends it as a cancellation, not an
// error.
void JoinStridelyRequest::onPollTimeout()
{
    Logger::LogInformation("JoinStridelyRequest::onPollTimeout",
                           QStringLiteral("Registration timedout after %1 s").arg(iTimeoutSecs));
    stopPollingForStridelyTokens();
    emit stridelyRegistrationCancelled(iSessionID);
}

void JoinStridelyRequest::stopPollingForStridelyTokens()
{
    Logger::LogInformation("JoinStridelyRequest::stopPollingForStridelyTokens",
                           iReply != nullptr ? QStringLiteral("Have outstanding request") : QString());
    // Makes every earlier run stale for StartRegistration's checks.
    ++iRun;
    iPollTimer->stop();
    iTimeoutTimer->stop();
    if (iReply != nullptr)
    {
        // Its late answer reaches no slot; deleting it ends the transfer.
        disconnect(iReply, nullptr, this, nullptr);
        iReply->deleteLater();
        iReply = nullptr;
    }
}

// Reports under the configuration's MUID, or an empty one once the configuration service is gone.
void JoinStridelyRequest::report(int aType, const QString& aText) const
{
    const ConfigService* config = iConfigService.data();
    ErrorSignaller::instance()->report(config != nullptr ? config->getMUID() : QString(), aType, aText);
}

// A parsed body with no token member comes back byte for byte; one with tokens is rewritten as
// compact JSON with the masks in place.
QString JoinStridelyRequest::maskedTokens(const QByteArray& aBody)
{
    Json::Value root;
    if (JsonReply::read(aBody, root))
    {
        if (!maskMembers(root))
            return QString::fromUtf8(aBody);
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        return QString::fromStdString(Json::writeString(writer, root));
    }
    // Not JSON, perhaps cut short: mask what looks like either member, quoted or bare, and the
    // same names in a form.
    static const QRegularExpression member(
        QStringLiteral("(\"access_(?:token|secret)\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*(?:\"|$)|[^,}\\]\\s]*)"));
    static const QRegularExpression form(QStringLiteral("(access_(?:token|secret)=)[^&\\s\"]*"));
    QString text = QString::fromUtf8(aBody);
    // A cut body such as {"access_token":"abc becomes {"access_token":"********"; a bare value
    // ends at a comma, brace, bracket or space.
    text.replace(member, QStringLiteral("\\1\"%1\"").arg(QLatin1String(TOKEN_MASK)));
    // access_token=abc&x=1 becomes access_token=********&x=1.
    text.replace(form, QStringLiteral("\\1%1").arg(QLatin1String(TOKEN_MASK)));
    return text;
}
