#pragma once

#include "TarrowCore/TransferLimits.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class DownloadRequest;
class INetworkAccessManager;
class QNetworkProxyFactory;

// Keys of the configuration document: service addresses and values.
namespace CSKey {
constexpr const char* activity_upload = "activity_upload";
constexpr const char* anon_upload = "anon_upload";
constexpr const char* cfg_serv_preprod = "cfg_serv_preprod";
constexpr const char* cfg_serv_preprod_beta = "cfg_serv_preprod_beta";
constexpr const char* cfg_serv_prod = "cfg_serv_prod";
constexpr const char* cfg_serv_prod_beta = "cfg_serv_prod_beta";
constexpr const char* cfg_serv_test = "cfg_serv_test";
constexpr const char* cfg_serv_test_beta = "cfg_serv_test_beta";
constexpr const char* course_index = "course_index";
// The crash-report service that takes a previous run's dumps and logs.
constexpr const char* crash_report = "crash_report";
constexpr const char* ephemeris = "ephemeris";
constexpr const char* exporter_management = "exporter_management";
constexpr const char* firmware = "firmware";
constexpr const char* golf_course_finder = "golf_course_finder";
constexpr const char* golf_course_finder_fallback = "golf_course_finder_fallback";
constexpr const char* golf_course_issue = "golf_course_issue";
constexpr const char* golf_course_issue_fallback = "golf_course_issue_fallback";
constexpr const char* manifest_upload = "manifest_upload";
constexpr const char* minimum_tarrow = "minimum_tarrow";
constexpr const char* release_notes = "release_notes";
constexpr const char* setting_get = "setting_get";
constexpr const char* tarrow_error_info = "tarrow_error_info";
constexpr const char* tarrow_software = "tarrow_software";
constexpr const char* upload_setting = "upload_setting";
constexpr const char* use_new_workout_upload = "use_new_workout_upload";
constexpr const char* user_home_page = "user_home_page";
constexpr const char* user_prefs = "user_prefs";
constexpr const char* user_register = "user_register";
constexpr const char* user_register_poll = "user_register_poll";
} // namespace CSKey

namespace CSValue {
constexpr const char* use_tarrow_for_all = "use_tarrow_for_all";
} // namespace CSValue

// A watch's (or the program's) configuration service: service addresses and values, the server
// clock difference, and prepared requests over its network access.
//
// getConfiguration fetches the configuration document, a JSON object:
//   {"environment": "prod", "program": "release",
//    "services": {"<CSKey>": "<address>", ...}, "values": {"<CSKey>": "<text or number>", ...}}
// The values in force are, each over the one before: the defaults resource DEFAULTS_RESOURCE (the
// same form), the fetched document, and the keys of prefs.ini section "Config" (a key that names a
// service replaces its address, any other sets a value). The server clock difference comes from the
// reply's Date header. The request carries the program's version and locale and, for a watch, its
// identity as query items.
class ConfigService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DEFAULTS_RESOURCE = ":/resources/tarrowConfigServiceDefaults.json";
    // The document is a few kilobytes: a fetched body past this ends the fetch as too large.
    static constexpr qint64 MAX_DOCUMENT_BYTES = 4 * 1024 * 1024;

    // What the service tells the server about who asks.
    struct Params
    {
        Params();
        Params(const QString& aVersion, const QString& aLocale);
        Params(const QString& aVersion, const FitnessDeviceInfo& aDevice, const QString& aLocale, int aEphemerisDays);

        QString version;
        QString locale;
        bool hasDevice = false;
        FitnessDeviceInfo device;
        int ephemerisDays = 0;
    };

    // Without a network access the service makes its own (a child).
    explicit ConfigService(QObject* aParent = nullptr);
    ConfigService(INetworkAccessManager* aNetworkAccess, QObject* aParent);
    // Makes its own network access, whose Qt manager takes the proxy factory (owned; may be null).
    // Starts with the defaults and the prefs.ini overrides in force.
    ConfigService(const Params& aParams, QNetworkProxyFactory* aProxyFactory, QObject* aParent);
    ~ConfigService() override;

    // Fetches the configuration from aUrl. Every call is answered by exactly one
    // configServiceReply, in call order: a call while a fetch runs waits for it to end. A body
    // over MAX_DOCUMENT_BYTES fails the fetch.
    void getConfiguration(const QString& aUrl);
    // A fetch runs or waits.
    bool isChecking() const;
    // The last fetch ended with HTTP 503.
    bool configServiceUnavailable() const;
    QString getCurTarrowVersion() const;
    const Params& getParams() const;
    // Takes over every value of aOther (its network access stays its own).
    void replaceWith(const ConfigService* aOther);

    QString getServiceUrl(const QString& aKey) const;
    void setServiceUrl(const QString& aKey, const QString& aUrl);
    // Empty when absent.
    QString getConfigValue(const QString& aKey) const;
    void setConfigValue(const QString& aKey, const QString& aValue);

    QString getMUID() const;
    void setMUID(const QString& aMUID);
    // Server clock minus PC clock, seconds.
    qint64 getServerTimeDiff() const;
    void setServerTimeDiff(qint64 aSeconds);
    QString getConfigUrl() const;
    void setConfigUrl(const QString& aUrl);
    bool isConfigured() const;
    void setConfigured(bool aConfigured);
    // aName compared without case; the current name is returned through the pointer.
    bool isEnvironment(const QString& aName, QString* aEnvironment = nullptr) const;
    void setEnvironment(const QString& aEnvironment);
    bool isProgram(const QString& aName, QString* aProgram = nullptr) const;
    void setProgram(const QString& aProgram);
    void setUserAgent(const QString& aUserAgent);
    // Transfer time-out put into prepared requests; 0 leaves the network access's default.
    void setRequestTimeoutSecs(int aSeconds);
    int getRequestTimeoutSecs() const;
    // Transfer limits put into prepared requests; until set, the network layers' own apply.
    void setTransferLimits(const TransferLimits& aLimits);

    // Makes aTarget an independent copy of the values, creating it when null. The copy uses
    // the same network access when that was given from outside, else its own.
    void createOrCloneTo(ConfigService*& aTarget) const;

    INetworkAccessManager* getNetworkAccess() const;

    // A request for aUrl with the program's headers, no redirect following and the request
    // time-out. aUser/aPassword non-empty add basic authentication, only for an address that
    // SecretAddressRule allows; aAcceptJson asks for JSON. An empty aUrl is allowed (the caller
    // sets it later; it gets no credentials then). An address that is not http or https, or one
    // that the rule refuses for the credentials, is refused: the request then has an empty URL
    // and fails when sent.
    QNetworkRequest getRequest(const QString& aUrl, const QString& aUser, const QString& aPassword,
                               bool aAcceptJson) const;

    static bool isAcceptableUrl(const QUrl& aUrl);

    // Tunables of every service's fetch: time-out of one attempt (below 1 gives 30 s) and retries.
    static void setTimeoutSeconds(int aSeconds);
    static int getTimeoutSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int getNumNetworkRetries();
    static void setEphemerisDays(int aDays);
    static int getEphemerisDays();
    // A fetched minimum_tarrow newer than the service's version calls this slot of the receiver
    // with the service (ConfigService*). A null receiver removes it.
    static void setTarrowUpdateSlot(QObject* aReceiver, const char* aSlot);
    // Seconds of server time minus local time from an HTTP Date header; false when unreadable.
    static bool serverTimeDiffFromDate(const QByteArray& aDate, qint64& aSeconds);

    // The environment the configuration names ("prod", "preprod", "test", ...); empty before a fetch.
    QString getEnvironment() const;
    // When the last fetch found the service unavailable: its estimate, from the answer's Retry-After
    // (seconds, or a date read against the answer's own Date), of the seconds until it is back.
    // Negative when it gave none.
    int configServiceRetryTime() const;
    // Seconds from a Retry-After value; aServerDate (an HTTP Date, may be empty) is "now" for a
    // date. Negative when unreadable; a date already past gives 0.
    static int retryAfterSeconds(const QByteArray& aRetryAfter, const QByteArray& aServerDate);

signals:
    void configServiceReply(bool aOk);
    void uploadError(const QString& aError);

private slots:
    void onFetchReply(bool aOk);

private:
    void startNextFetch();
    void loadDefaultsAndOverrides();
    void applyDocument(const QByteArray& aJson, bool aFromServer, QString* aError);
    void applyOverrides();
    void copyValuesFrom(const ConfigService& aOther);
    void checkMinimumVersion();

    INetworkAccessManager* iNetworkAccess = nullptr;
    bool iOwnsNetworkAccess = false;
    QHash<QString, QString> iServiceUrls;
    QHash<QString, QString> iConfigValues;
    QString iMUID;
    QString iConfigUrl;
    QString iEnvironment;
    QString iProgram;
    QString iUserAgent;
    qint64 iServerTimeDiff = 0;
    int iRequestTimeoutSecs = 0;
    TransferLimits iTransferLimits;
    bool iHasTransferLimits = false;
    bool iConfigured = false;
    Params iParams;
    bool iUnavailable = false;
    QStringList iPendingFetches;
    DownloadRequest* iFetch = nullptr;
    int iRetryTimeSecs = -1;

    static int sTimeoutSecs;
    static int sNumNetworkRetries;
    static int sEphemerisDays;
};
