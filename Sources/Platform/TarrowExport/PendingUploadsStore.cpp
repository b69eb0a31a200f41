#include "TarrowExport/PendingUploadsStore.h"

PendingUploadsStore::PendingUploadsStore(const QString& folder, QObject* parent) : QObject(parent), iFolder(folder) {}
PendingUploadsStore::~PendingUploadsStore() = default;
QString PendingUploadsStore::getFolder() const { return iFolder; }
void PendingUploadsStore::reload() {}
