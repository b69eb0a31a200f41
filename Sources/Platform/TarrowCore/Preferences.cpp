/*
 * Holds one watch's preferences record and switches its exporters on and off. Exporter numbers
 * index EXPORTERS, which names each type's switches and where a sign-in's tokens are stored; file
 * formats are set at once, while a web service gets a PartnerSignInRun from the installed
 * IPartnerSignIn and is switched on only when that run finishes signed in. iSignIns holds at most
 * one run per type; onSignInFinished and DisableExporter each take it out, so whichever comes
 * first decides and the other finds nothing. Every sign-in outcome reaches the caller as a signal
 * after EnableExporter has returned.
 */
#include "TarrowCore/Preferences.h"

#include "TarrowCore/IPartnerSignIn.h"
#include "TarrowCore/PartnerSignInRun.h"
#include "TarrowCore/PreferenceFile.h"

#include "TarrowBase/Logger.h"

#include <QMetaObject>

namespace
{
using P = PreferenceData;
using Field = QString PreferenceData::*;

// Each exporter type's switches in the record, and where a sign-in's tokens go; null where a type
// has none.
struct ExporterSwitches
{
    bool P::*enabled;
    bool P::*autoOpen;
    // True where EnableExporter must run a sign-in before the switch goes on; false switches it on
    // at once.
    bool webService;
    // Where the matching PartnerTokens field is stored on success; a null field drops that part of
    // the tokens.
    Field token;
    Field tokenSecret;
    Field refreshToken;
    Field userId;
};

// Indexed by exporter type, so rows must stay in the program's numbering shown by the trailing
// numbers; reordering would set the wrong members.
const ExporterSwitches EXPORTERS[] = {
    {&P::mmfEnabled, &P::mmfAutoOpen, true, &P::mmfToken, &P::mmfTokenSecret, nullptr, nullptr},  // 0
    {&P::runKeeperEnabled, &P::runKeeperAutoOpen, true, &P::runKeeperToken, nullptr, nullptr, nullptr},  // 1
    {&P::stravaEnabled, &P::stravaAutoOpen, true, &P::stravaToken, nullptr, nullptr, nullptr},  // 2
    {&P::trainingPeaksEnabled, &P::trainingPeaksAutoOpen, false, nullptr, nullptr, nullptr, nullptr},  // 3: a file
    {&P::endomondoEnabled, &P::endomondoAutoOpen, true, &P::endomondoToken, &P::endomondoTokenSecret, nullptr,
     nullptr},  // 4
    {&P::taiwanStridelyEnabled, &P::taiwanStridelyAutoOpen, true, &P::taiwanStridelyToken, nullptr, nullptr,
     &P::taiwanStridelyUserId},  // 5
    {&P::myFitnessPalEnabled, &P::myFitnessPalAutoOpen, true, &P::myFitnessPalToken, nullptr,
     &P::myFitnessPalRefreshToken, nullptr},  // 6
    {&P::nikePlusEnabled, &P::nikePlusAutoOpen, true, &P::nikePlusToken, nullptr, &P::nikePlusRefreshToken,
     nullptr},  // 7
    {&P::jawboneEnabled, &P::jawboneAutoOpen, true, &P::jawboneToken, nullptr, &P::jawboneRefreshToken, nullptr},  // 8
    // Joining the sports service brings its tokens (SaveStridelyTokens), not a partner sign-in.
    {&P::stridelyEnabled, &P::stridelyAutoOpen, true, &P::stridelyToken, &P::stridelyTokenSecret, nullptr,
     nullptr},  // 9
    {&P::kmlEnabled, &P::kmlAutoOpen, false, nullptr, nullptr, nullptr, nullptr},  // 10
    {&P::htmlEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 11
    {&P::xmlEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 12
    {&P::csvEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 13
    {&P::gpxEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 14
    {&P::fitEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 15
    {&P::tcxEnabled, nullptr, false, nullptr, nullptr, nullptr, nullptr},  // 16
};

// Installed once at start-up and read on the GUI thread only.
std::shared_ptr<IPartnerSignIn>& installedSignIn()
{
    static std::shared_ptr<IPartnerSignIn> signIn;
    return signIn;
}

void keep(PreferenceData& aData, Field aField, const QString& aValue)
{
    // A null field is a token the type does not keep: Strava, for one, stores its token and drops
    // any secret.
    if (aField)
        aData.*aField = aValue;
}

// Stridely's row in EXPORTERS; it must move with the table if rows move.
const int STRIDELY = 9;

const ExporterSwitches* exporterSwitches(int aExporterType)
{
    // Negative or past the 17 rows gives null, which every caller treats as an unknown type.
    if (aExporterType < 0 || aExporterType >= int(sizeof(EXPORTERS) / sizeof(EXPORTERS[0])))
        return nullptr;
    return &EXPORTERS[aExporterType];
}
}

Preferences::Preferences(const SessionID& aID, QObject* parent) : QObject(parent), iSessionID(aID)
{
}

Preferences::Preferences(const SessionID& aID, const QByteArray& aFile, QObject* parent)
    : QObject(parent), iSessionID(aID)
{
    iValid = populatePreferenceData(iData, aFile);
    // Only the file's size is logged, never its content, which holds account tokens.
    if (!iValid)
        Logger::LogWarning("Preferences::Preferences",
                           QStringLiteral("Preferences file of %1 bytes not fully readable").arg(aFile.size()));
}

// The runs are children: a sign-in still running ends with the preferences, silently.
Preferences::~Preferences() = default;

void Preferences::setPartnerSignIn(std::shared_ptr<IPartnerSignIn> aSignIn) { installedSignIn() = std::move(aSignIn); }

const SessionID& Preferences::getSessionID() const
{
    return iSessionID;
}

bool Preferences::isValid() const
{
    return iValid;
}

const PreferenceData& Preferences::getData() const
{
    return iData;
}

QByteArray Preferences::StreamContents() const
{
    return streamPreferenceData(iData);
}

QString Preferences::GetWatchName() const
{
    return iData.watchName;
}

void Preferences::SetWatchName(const QString& aName)
{
    iData.watchName = aName;
}

QString Preferences::getConfigUrl() const
{
    return iData.configUrl;
}

void Preferences::setConfigUrl(const QString& aUrl)
{
    iData.configUrl = aUrl;
}

bool Preferences::isExporterEnabled(int aExporterType) const
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    // An unknown type answers false instead of reading through a null member.
    return switches && iData.*(switches->enabled);
}

void Preferences::EnableExporter(int aExporterType, const ConfigService* aConfigService)
{
    Q_UNUSED(aConfigService);
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (!switches)
    {
        Logger::LogWarning("Preferences::EnableExporter", QStringLiteral("Unknown exporter %1").arg(aExporterType));
        return;
    }
    // File formats are switched on here without any signal; RetrievedTokens and
    // ErrorRetrievingTokens are only for web services.
    if (!switches->webService)
    {
        iData.*(switches->enabled) = true;
        return;
    }
    const char* where = "Preferences::EnableExporter";
    // value() yields a null QPointer both when there is no entry and when its run was already
    // deleted, so a deleted run does not block a new sign-in.
    if (iSignIns.value(aExporterType))
    {
        Logger::LogInformation(where, QStringLiteral("Sign-in for exporter %1 already running").arg(aExporterType));
        return;
    }
    // The local copy keeps the provider alive through start even if setPartnerSignIn replaces it
    // meanwhile.
    const std::shared_ptr<IPartnerSignIn> signIn = installedSignIn();
    // The run is made a child of this object, so it goes when the preferences go.
    PartnerSignInRun* run = signIn ? signIn->start(aExporterType, this) : nullptr;
    if (!run)
    {
        // The service stays off; the caller hears so once it is back in its event loop.
        Logger::LogInformation(where, QStringLiteral("No sign-in for exporter %1").arg(aExporterType));
        // Queued, so the signal never comes before this call returns; Stridely (9) is a web
        // service in the table and ends here too whenever the provider returns null for it.
        failLater(aExporterType);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Sign-in for exporter %1 started").arg(aExporterType));
    // Entered before the connections; the run's finished() is itself queued, so it cannot arrive
    // before the lambda below is connected.
    iSignIns.insert(aExporterType, run);
    connect(run, &PartnerSignInRun::showWebPage, this, &Preferences::ShowWebPage);
    // The lambda captures run so that onSignInFinished can tell this run from a later one of the
    // same type.
    connect(run, &PartnerSignInRun::finished, this,
            [this, aExporterType, run](bool aSignedIn) { onSignInFinished(aExporterType, run, aSignedIn); });
}

void Preferences::DisableExporter(int aExporterType)
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (switches)
        iData.*(switches->enabled) = false;
    // A sign-in the user gave up on must not switch the service back on when it succeeds.
    PartnerSignInRun* run = iSignIns.take(aExporterType);
    if (run)
    {
        Logger::LogInformation("Preferences::DisableExporter",
                               QStringLiteral("Sign-in for exporter %1 stopped").arg(aExporterType));
        // Deleting the run drops its queued finished() with it, so only the failLater signal
        // reaches the caller.
        delete run;
        failLater(aExporterType);
    }
}

void Preferences::failLater(int aExporterType)
{
    QMetaObject::invokeMethod(
        this, [this, aExporterType]() { emit ErrorRetrievingTokens(aExporterType); }, Qt::QueuedConnection);
}

void Preferences::onSignInFinished(int aExporterType, PartnerSignInRun* aRun, bool aSignedIn)
{
    // A run that DisableExporter took out, or that a later run replaced, no longer matches its
    // entry and is ignored.
    if (iSignIns.value(aExporterType) != aRun)
        return;
    iSignIns.remove(aExporterType);
    // deleteLater, not delete: this call comes from the run's own queued lambda, and its tokens
    // are still read below.
    aRun->deleteLater();
    // The type passed the exporterSwitches check in EnableExporter before its run was stored, so
    // the row exists.
    const ExporterSwitches& switches = *exporterSwitches(aExporterType);
    if (!aSignedIn)
    {
        Logger::LogInformation("Preferences::onSignInFinished",
                               QStringLiteral("Sign-in for exporter %1 failed").arg(aExporterType));
        emit ErrorRetrievingTokens(aExporterType);
        return;
    }
    const PartnerTokens& tokens = aRun->tokens();
    // Only the fields this type keeps are written: MyFitnessPal (6) stores token and refresh token
    // and drops secret and user id.
    keep(iData, switches.token, tokens.token);
    keep(iData, switches.tokenSecret, tokens.tokenSecret);
    keep(iData, switches.refreshToken, tokens.refreshToken);
    keep(iData, switches.userId, tokens.userId);
    // The switch goes on only after the tokens are in place.
    iData.*(switches.enabled) = true;
    Logger::LogInformation("Preferences::onSignInFinished",
                           QStringLiteral("Signed in for exporter %1").arg(aExporterType));
    emit RetrievedTokens(aExporterType);
}

bool Preferences::GetSyncTimeToPC() const
{
    return iData.syncTimeToPC;
}

void Preferences::SetSyncTimeToPC(bool aSync)
{
    iData.syncTimeToPC = aSync;
}

bool Preferences::GetSendAnonymousData() const
{
    return iData.sendAnonymousData;
}

void Preferences::SetSendAnonymousData(bool aSend)
{
    iData.sendAnonymousData = aSend;
}

bool Preferences::OpenWatchWindowMinimized() const
{
    return iData.openWatchWindowMinimized;
}

void Preferences::SetWatchWindowMinimized(bool aMinimized)
{
    iData.openWatchWindowMinimized = aMinimized;
}

void Preferences::GetStridelyTokens(QString& aToken, QString& aSecret) const
{
    aToken = iData.stridelyToken;
    aSecret = iData.stridelyTokenSecret;
}

void Preferences::SaveStridelyTokens(QString aToken, QString aSecret)
{
    iData.stridelyToken = aToken;
    iData.stridelyTokenSecret = aSecret;
    // Stridely's switch is turned on here, bypassing the sign-in path of EnableExporter.
    iData.*(EXPORTERS[STRIDELY].enabled) = true;
}

void Preferences::SetStridelyAutoOpen(bool aOpen)
{
    iData.stridelyAutoOpen = aOpen;
}

QString Preferences::GetMMFUserId() const
{
    return iData.mmfUserId;
}

void Preferences::SetMMFUserId(const QString& aUserId)
{
    iData.mmfUserId = aUserId;
}

void Preferences::GetEndomondoTokens(QString& aToken, QString& aSecret) const
{
    aToken = iData.endomondoToken;
    aSecret = iData.endomondoTokenSecret;
}

void Preferences::EndomondoRegisteredDevice(const QString& aDeviceId)
{
    iData.endomondoDeviceId = aDeviceId;
}

bool Preferences::OpenStridelyActivityUrl() const { return iData.stridelyAutoOpen; }
bool Preferences::OpenMMFActivityUrl() const { return iData.mmfAutoOpen; }
bool Preferences::OpenRunKeeperActivityUrl() const { return iData.runKeeperAutoOpen; }
bool Preferences::OpenKMLApplication() const { return iData.kmlAutoOpen; }
bool Preferences::OpenStravaActivityUrl() const { return iData.stravaAutoOpen; }
bool Preferences::OpenEndomondoActivityUrl() const { return iData.endomondoAutoOpen; }
bool Preferences::OpenMyFitnessPalActivityUrl() const { return iData.myFitnessPalAutoOpen; }
bool Preferences::OpenNikePlusActivityUrl() const { return iData.nikePlusAutoOpen; }
bool Preferences::OpenJawboneActivityUrl() const { return iData.jawboneAutoOpen; }
bool Preferences::OpenTaiwanStridelyActivityUrl() const { return iData.taiwanStridelyAutoOpen; }
bool Preferences::OpenTrainingPeaksActivityUrl() const { return iData.trainingPeaksAutoOpen; }

// Types 11 to 16 have no auto-open member: this answers false without reading, and SetAutoOpen
// ignores them.
bool Preferences::isAutoOpenEnabled(int aExporterType) const
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    return switches && switches->autoOpen && iData.*(switches->autoOpen);
}

void Preferences::SetAutoOpen(int aExporterType, bool aOpen)
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (switches && switches->autoOpen)
        iData.*(switches->autoOpen) = aOpen;
}
