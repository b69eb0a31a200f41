#include "TarrowExport/QueuedTarrowExporter.h"

QueuedTarrowExporter::QueuedTarrowExporter(QObject* parent) : QObject(parent) {}
QueuedTarrowExporter::~QueuedTarrowExporter() = default;
