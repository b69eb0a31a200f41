/*
 * Out-of-line constructor and destructor; the parent goes to QObject.
 */
#include "Outbound/Road/IExportRequestsFactory.h"

IExportRequestsFactory::IExportRequestsFactory(QObject* parent) : QObject(parent) {}

IExportRequestsFactory::~IExportRequestsFactory() = default;
