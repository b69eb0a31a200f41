/*
 * Constructor and destructor of the export requests factory interface; parent passes to QObject.
 */
#include "Outbound/IExportRequestsFactory.h"

IExportRequestsFactory::IExportRequestsFactory(QObject* parent) : QObject(parent) {}

IExportRequestsFactory::~IExportRequestsFactory() = default;
