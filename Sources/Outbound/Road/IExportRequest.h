#pragma once

#include <QObject>
#include <QString>

// One export target (a file format or a web service) for one activity. doExport() starts the
// work; the request may report inside it (file requests) or later from the event loop (web
// requests). It emits any number of progress texts and ends with exportDone (file path or web
// link, possibly empty) or exportError; a web request may report several errors and may still
// end with exportDone, the driver keeping the last text and the error flag.
class IExportRequest : public QObject
{
    Q_OBJECT
public:
    explicit IExportRequest(QObject* parent = nullptr);
    ~IExportRequest() override;

    virtual void doExport() = 0;
    // The ExporterNames key; results and progress are keyed by it.
    virtual const char* getName() const = 0;

signals:
    void exportProgress(QString progress);
    // aErrorType: one of ExportErrorType.
    void exportError(int aErrorType, QString result);
    void exportDone(QString result);
};
