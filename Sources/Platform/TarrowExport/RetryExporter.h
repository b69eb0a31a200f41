#pragma once

#include <QList>
#include <QObject>
#include <QString>

class ConfigService;

// Stand-in of the retry exporter of failed web exports. The upload library replaces it.
class RetryExporter : public QObject
{
    Q_OBJECT
public:
    RetryExporter(const QString& dir, const QList<int>& gaps, QObject* parent);
    ~RetryExporter() override;

public slots:
    void start(ConfigService* aConfigService);

private:
    QString iDir;
    QList<int> iGaps;
};
