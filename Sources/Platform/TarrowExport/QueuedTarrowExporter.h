#pragma once

#include <QObject>

// Stand-in of the exporter that drives the export library on a thread of its own. The upload
// library replaces it.
class QueuedTarrowExporter : public QObject
{
    Q_OBJECT
public:
    explicit QueuedTarrowExporter(QObject* parent = nullptr);
    ~QueuedTarrowExporter() override;
};
