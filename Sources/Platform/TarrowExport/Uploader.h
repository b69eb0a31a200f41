#pragma once

#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class PendingUploadsStore;

// Stand-in of the uploader over the pending-uploads store. The upload library replaces it.
class Uploader : public QObject
{
    Q_OBJECT
public:
    Uploader(PendingUploadsStore* store, QObject* parent);
    ~Uploader() override;

    PendingUploadsStore* getUploadsStore() const;

signals:
    void uploaderProgress(const SessionID& aID, const QString& aFileID);

private:
    PendingUploadsStore* iStore;
};
