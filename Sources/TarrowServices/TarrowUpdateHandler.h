#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;

// Keeps the program itself current. For now it only answers that nothing is busy and that the
// running program is compatible, and logs the requests; the check, the download and the
// installer start come with the program-update work.
class TarrowUpdateHandler : public QObject
{
    Q_OBJECT
public:
    TarrowUpdateHandler(ConfigService* aConfigService, QObject* parent);
    ~TarrowUpdateHandler() override;

    void checkUpdate();
    void updateRequired(QString aMinimum);
    bool installUpdate();
    bool isBusy() const;

signals:
    void tarrowCompatible();
    void tarrowNotCompatible(QString aMinTarrow);
    void tarrowUpdateDownloaded();
    void tarrowUpdateDownloadFailed(QString aError);

private:
    QPointer<ConfigService> iConfigService;
    QString iMinimumVersion;
};
