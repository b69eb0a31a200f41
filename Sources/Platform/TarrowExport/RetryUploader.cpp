#include "TarrowExport/RetryUploader.h"

RetryUploader::RetryUploader(const QString& MUID, Uploader* uploader, const QList<int>& gaps, QObject* parent)
    : QObject(parent), iMUID(MUID), iUploader(uploader), iGaps(gaps)
{
}
RetryUploader::~RetryUploader() = default;
