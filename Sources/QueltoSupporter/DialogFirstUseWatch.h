#pragma once

#include "Stowage/UserProfile.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QDate>
#include <QMainWindow>
#include <QString>

class ConfigService;
class JoinStridelyRequest;
class Preferences;
class QKeyEvent;
class QTimer;

namespace Ui
{
class DialogFirstUseWatch;
}

// Takes a watch in first use through its name, the user's date of birth, the anonymous-data
// choice and joining Stridely in the web browser, then writes the watch's preferences file. The
// shell owns it (one per watch session) and deletes it after firstUseClosed; it never deletes
// itself, and closing the window only hides it.
class DialogFirstUseWatch : public QMainWindow
{
    Q_OBJECT
public:
    // The pages of the stack, in its order; golf watches have pages of their own for sign-in,
    // under 13 and done.
    enum Page
    {
        page_splash = 0,
        page_watchName,
        page_ageCheck,
        page_anonymousUpload,
        page_login,
        page_login_golf,
        page_tooYoung,
        page_tooYoung_golf,
        page_loginPolling,
        page_ready,
        page_ready_golf
    };

    DialogFirstUseWatch(const SessionID& aID, const FitnessDeviceInfo& aDevice, ConfigService* aConfigService,
                        QWidget* parent = nullptr);
    ~DialogFirstUseWatch() override;

    // The latest birth date that is at least 13 years old on aToday. A birthday on 29 February
    // counts from 1 March in other years (addYears moves the limit to the 28th).
    static QDate ageLimit(const QDate& aToday);

signals:
    void firstUseComplete(SessionID aID, bool didQuit);
    void firstUseClosed(SessionID aID);
    void showWebPage(QString aUrl);
    void setUserProfile(SessionID aID, UserProfile aProfile);
    void writePreferences(SessionID aID, QString aFileId, QByteArray aContents);

public slots:
    void onStartFirstUse();
    void onJoinStridelyPage();
    void onJoinStridely();
    void onHelpImprovePage();
    void onCompleteFirstUsePage();
    void onSendComplete();
    void onQuitFirstUse();
    void onExitFirstUse();
    void onSelectAnonymousUpload();
    void onCancelStridelyRegistration();
    void onShowWebPage(QString aUrl);
    void onSaveStridelyTokens(const SessionID& aID, QString& aToken, QString& aSecret);
    void onStridelyRegistrationComplete(const SessionID& aID);
    void onUpdateWatchSettings(SessionID aID, UserProfile aProfile);
    void onErrorStridelyRegistration(const SessionID& aID);
    void onCancelledStridelyRegistration(const SessionID& aID);
    void onCOPPAPage();
    void onDOBYearSelected(QString aYear);
    void onDOBMonthSelected(QString aMonth);
    void onValidateAge();
    void onErrorRetrievingTokens(int aExporterType);
    void onRetrievedTokens(int aExporterType);

protected:
    void keyPressEvent(QKeyEvent* aEvent) override;

private:
    void SetUpUI();
    void PopulateDOBSelectorYears();
    void PopulateDOBSelectorDays(int aYear, int aMonth);
    void UpdateDOBSelectorDays();
    void LogProfileInfo(const UserProfile& aProfile);
    void WritePreferencesToWatch();
    void connectWidgets();
    void showPage(int aPage);
    int golfOr(int aPage, int aGolfPage) const;
    void clearStepIcons();

    Ui::DialogFirstUseWatch* ui;
    SessionID iSessionID;
    ConfigService* iConfigService;
    Preferences* iPreferences;
    JoinStridelyRequest* iRegistrationRequest;
    QTimer* iAutoCloseTimer;
    bool iRegistrationComplete;
    UserProfile iProfile;
    FitnessDeviceInfo iDevice;
};
