#pragma once

#include "TarrowBase/IniFile.h"
#include "TarrowCore/TarrowProxy.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

namespace Ui
{
class PreferencesDialog;
}

// The program-wide settings: start at login, the export folder's opening, the interface language,
// how the program reaches the internet, the playlist root folder, and the version and legal links.
// Every change goes into a copy of the preferences, which the controller stores on store(); only
// start at login is written at once on Save (StartAtLogin). A changed proxy choice, host or port
// can be saved only after "Verify connection" has reached the maker's public web site
// (SystemConfig::GetMakerWebSite) through it: a HEAD of "/" that ends at the transfer time-out
// when nothing answers. The dialog shows itself; it is not modal.
class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    struct VersionInfo
    {
        QString currentVersion;
        QString latestVersion;
        bool newVersionAvailable = false;
        bool newBetaAvailable = false;
    };

    // The link that shows the licences viewer rather than a web page.
    static constexpr const char* LICENSING_LINK = "http://licensing/";
    // The network layer's default transfer time-out (QNetworkAccessManagerWrapper).
    static const int DEFAULT_TEST_TIMEOUT_MS;

    PreferencesDialog(const IniFile& aPreferences, const VersionInfo* aVersionInfo, QWidget* parent);
    ~PreferencesDialog() override;

    // The edited copy, for the controller to store.
    const IniFile& getPreferences() const;
    // How long the connection test waits while nothing arrives; below 1 the default.
    void setConnectionTestTimeout(int aMilliseconds);

signals:
    void closeDialog();
    void store();
    void linkClicked(const QString& aLink);

protected:
    // A new interface language: the form's texts again, with the same replacements.
    void changeEvent(QEvent* event) override;

private slots:
    void onCloseDialog();
    void onDirect(bool aChecked);
    void onManual(bool aChecked);
    void onSystemSettings(bool aChecked);
    void onTest();
    void onRetest();
    void onTestDone();
    void onBrowsePlaylistRoot();

private:
    void ReadProxyFromForm();
    void applyTextReplacements();
    void invalidate();
    void dropRunningTest();
    void endTest(bool aPassed);

    static void ShowMarker(QFrame* aFrame, bool aOk);
    static void ReplacePlaceholder(QLabel* aLabel, const QString& aPlaceholder, const QString& aValue);
    static void ReplacePlaceholder(QAbstractButton* aButton, const QString& aPlaceholder, const QString& aValue);
    static void StripBodyStyle(QLabel* aLabel);

    Ui::PreferencesDialog* iUi;
    QNetworkAccessManager* iTestNetwork = nullptr;
    IniFile iPreferences;
    TarrowProxy iProxy;
    VersionInfo iVersion;
    QLabel* iVersionLabel = nullptr;
    QPointer<QNetworkReply> iTestReply;
    int iTestTimeoutMs;
};
