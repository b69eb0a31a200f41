#pragma once

#include "TarrowCore/TransferLimits.h"

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class INetworkAccessManager;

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
constexpr const char* ephemeris = "ephemeris";
constexpr const char* exporter_management = "exporter_management";
constexpr const char* firmware = "firmware";
constexpr const char* golf_course_finder = "golf_course_finder";
constexpr const char* golf_course_issue = "golf_course_issue";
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
// clock difference, and prepared requests over its network access. Fetching the configuration
// document comes later; until then values are set by the owner (and by tests).
class ConfigService : public QObject
{
    Q_OBJECT
public:
    // Without a network access the service makes its own (a child).
    explicit ConfigService(QObject* aParent = nullptr);
    ConfigService(INetworkAccessManager* aNetworkAccess, QObject* aParent);
    ~ConfigService() override;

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
    // time-out. aUser/aPassword non-empty add basic authentication; aAcceptJson asks for JSON.
    // An empty aUrl is allowed (the caller sets it later); an address that is not http or https
    // is refused: the request then has an empty URL and fails when sent.
    QNetworkRequest getRequest(const QString& aUrl, const QString& aUser, const QString& aPassword,
                               bool aAcceptJson) const;

    static bool isAcceptableUrl(const QUrl& aUrl);

private:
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
};
