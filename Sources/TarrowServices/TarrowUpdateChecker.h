#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ConfigService;
class QXmlStreamReader;

// Asks the program-update service (the tarrow_software address) whether a newer program exists
// and reads its XML document into one UpdateInfo. Every accepted check ends with exactly one
// tarrowUpdateCheck; uploadError comes ahead of it when the request itself failed.
//
// The document: any XML with latestVersion elements anywhere; each one's children, in document
// order, build the version (Major "." Minor "." Build), set the critical flag (isCritical exactly
// "yes") and name this platform's installer (LINUXURL: absolute, or relative to the folder of the
// service address). WINURL, MACURL and other children are read and ignored.
class TarrowUpdateChecker : public QObject
{
    Q_OBJECT
public:
    struct UpdateInfo
    {
        bool checkSucceeded = false;
        bool updateAvailable = false;
        bool isCritical = false;
        QString currentVersion;
        QString latestVersion;
        // After a successful check: the resolved installer address, which may still be unusable
        // (empty name, another host); TarrowUpdater judges it.
        QStringList downloadUrls;
    };

    explicit TarrowUpdateChecker(QObject* parent = nullptr);
    ~TarrowUpdateChecker() override;

    // A call while a check runs is refused (logged, no signal).
    void checkTarrowUpdate(ConfigService* aConfigService);
    bool isChecking() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int numNetworkRetries();

signals:
    void tarrowUpdateCheck(TarrowUpdateChecker::UpdateInfo info);
    void uploadError(QString errorStr);

private slots:
    void onConfigReply();

private:
    void doCheck();
    void parseConfig(const QByteArray& aBytes);
    // False when the reader stopped on an error inside the element.
    bool readLatestVersion(QXmlStreamReader& aReader, QString& aLatest, bool& aCritical, QString& aInstaller);
    QString resolveInstallerUrl(const QString& aText) const;
    QString serviceUrl() const;
    void report(int aType, const QString& aInfo) const;
    void finished(bool aOk);

    QPointer<ConfigService> iConfigService;
    QString iCurrentVersion;
    bool iChecking = false;
    UpdateInfo iInfo;

    static int sTimeoutSecs;
    static int sRetryCount;
};

Q_DECLARE_METATYPE(TarrowUpdateChecker::UpdateInfo)
