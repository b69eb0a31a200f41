/*
 * Out-of-line constructor and destructor; the parent goes to QObject.
 */
#include "Outbound/Road/IExportRequest.h"

IExportRequest::IExportRequest(QObject* parent) : QObject(parent) {}

IExportRequest::~IExportRequest() = default;
