#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ConfigService;

// Asks the maker's servers whether a newer program exists. The check comes with the
// program-update work; for now a call is only logged.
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
        QStringList downloadUrls;
    };

    explicit TarrowUpdateChecker(QObject* parent = nullptr);
    ~TarrowUpdateChecker() override;

    void checkTarrowUpdate(ConfigService* aConfigService);
    bool isChecking() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int numNetworkRetries();

signals:
    void tarrowUpdateCheck(TarrowUpdateChecker::UpdateInfo info);
    void uploadError(QString errorStr);

private:
    ConfigService* iConfigService = nullptr;
    QString iCurrentVersion;
    bool iChecking = false;
    UpdateInfo iInfo;

    static int sTimeoutSecs;
    static int sRetryCount;
};

Q_DECLARE_METATYPE(TarrowUpdateChecker::UpdateInfo)
