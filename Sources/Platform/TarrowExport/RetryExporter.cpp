#include "TarrowExport/RetryExporter.h"

RetryExporter::RetryExporter(const QString& dir, const QList<int>& gaps, QObject* parent)
    : QObject(parent), iDir(dir), iGaps(gaps)
{
}
RetryExporter::~RetryExporter() = default;
void RetryExporter::start(ConfigService*) {}
