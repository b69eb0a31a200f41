#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Uploader;

// Stand-in of a watch's retry uploader. The upload library replaces it.
class RetryUploader : public QObject
{
    Q_OBJECT
public:
    RetryUploader(const QString& MUID, Uploader* uploader, const QList<int>& gaps, QObject* parent);
    ~RetryUploader() override;

private:
    QString iMUID;
    Uploader* iUploader;
    QList<int> iGaps;
};
