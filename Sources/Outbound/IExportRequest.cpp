/*
 * Constructor and destructor of the export request interface; parent passes to QObject.
 */
#include "Outbound/IExportRequest.h"

IExportRequest::IExportRequest(QObject* parent) : QObject(parent) {}

IExportRequest::~IExportRequest() = default;
