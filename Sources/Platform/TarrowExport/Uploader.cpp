#include "TarrowExport/Uploader.h"

Uploader::Uploader(PendingUploadsStore* store, QObject* parent) : QObject(parent), iStore(store) {}
Uploader::~Uploader() = default;
PendingUploadsStore* Uploader::getUploadsStore() const { return iStore; }
