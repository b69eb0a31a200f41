#pragma once

#include "TarrowCore/PreferenceData.h"

#include "Tether/SessionID.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ConfigService;
class IPartnerSignIn;
class PartnerSignInRun;

// One watch's preferences file ("0x00F20000") in memory: read from the file's bytes, changed by
// the windows, streamed back with StreamContents. Exporters are numbered as everywhere in the
// program: 0 MapMyFitness, 1 RunKeeper, 2 Strava, 3 TrainingPeaks, 4 Endomondo, 5 the Taiwanese
// partner service, 6 MyFitnessPal, 7 Nike+, 8 Jawbone, 9 Stridely, 10 KML, 11 HTML, 12 XML,
// 13 CSV, 14 GPX, 15 FIT, 16 TCX.
class Preferences : public QObject
{
    Q_OBJECT
public:
    // Nothing read yet: an empty record (a watch in first use).
    explicit Preferences(const SessionID& aID, QObject* parent = nullptr);
    // A file that cannot be read fully keeps what could be read; isValid then answers false.
    Preferences(const SessionID& aID, const QByteArray& aFile, QObject* parent = nullptr);
    ~Preferences() override;

    const SessionID& getSessionID() const;
    bool isValid() const;
    const PreferenceData& getData() const;
    QByteArray StreamContents() const;

    QString GetWatchName() const;
    void SetWatchName(const QString& aName);
    QString getConfigUrl() const;
    void setConfigUrl(const QString& aUrl);

    // Once at start-up, on the GUI thread: where the partners' sign-ins run. Without one every
    // web service fails its sign-in. Null removes it.
    static void setPartnerSignIn(std::shared_ptr<IPartnerSignIn> aSignIn);

    bool isExporterEnabled(int aExporterType) const;
    // A file format (TrainingPeaks included) is switched on at once, without a signal. A web
    // service needs its account's tokens first: its sign-in runs, and exactly one RetrievedTokens
    // (the tokens kept and the service switched on) or ErrorRetrievingTokens follows, after this
    // call returns. A second call while that sign-in runs adds nothing to it.
    void EnableExporter(int aExporterType, const ConfigService* aConfigService);
    // Also stops a sign-in of that type that is still running: it ends as ErrorRetrievingTokens.
    void DisableExporter(int aExporterType);

    bool GetSyncTimeToPC() const;
    void SetSyncTimeToPC(bool aSync);
    bool GetSendAnonymousData() const;
    void SetSendAnonymousData(bool aSend);
    bool OpenWatchWindowMinimized() const;
    void SetWatchWindowMinimized(bool aMinimized);

    void GetStridelyTokens(QString& aToken, QString& aSecret) const;
    // A watch with the tokens has joined Stridely: its activity exporter is switched on with them.
    void SaveStridelyTokens(QString aToken, QString aSecret);
    void SetStridelyAutoOpen(bool aOpen);

    QString GetMMFUserId() const;
    void SetMMFUserId(const QString& aUserId);
    void GetEndomondoTokens(QString& aToken, QString& aSecret) const;
    void EndomondoRegisteredDevice(const QString& aDeviceId);

    // The auto-open switches: open the activity's page (or the KML file) after an export.
    bool OpenStridelyActivityUrl() const;
    bool OpenMMFActivityUrl() const;
    bool OpenRunKeeperActivityUrl() const;
    bool OpenKMLApplication() const;
    bool OpenStravaActivityUrl() const;
    bool OpenEndomondoActivityUrl() const;
    bool OpenMyFitnessPalActivityUrl() const;
    bool OpenNikePlusActivityUrl() const;
    bool OpenJawboneActivityUrl() const;
    bool OpenTaiwanStridelyActivityUrl() const;
    bool OpenTrainingPeaksActivityUrl() const;
    // The auto-open switch of one exporter; false for types that have none.
    bool isAutoOpenEnabled(int aExporterType) const;
    void SetAutoOpen(int aExporterType, bool aOpen);

signals:
    void RetrievedTokens(int aExporterType);
    void ErrorRetrievingTokens(int aExporterType);
    void ShowWebPage(QString aUrl);

private:
    void failLater(int aExporterType);
    void onSignInFinished(int aExporterType, PartnerSignInRun* aRun, bool aSignedIn);

    SessionID iSessionID;
    PreferenceData iData;
    bool iValid = true;
    QHash<int, QPointer<PartnerSignInRun>> iSignIns;
};
