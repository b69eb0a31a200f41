#pragma once

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class ExportRequestBramble;
class Uploader;

// Uploads stored activity files of one watch to the maker's activity service, one at a time, in
// the order they were added, each through an ExportRequestBramble. Lives on the GUI thread, a
// child of the watch window.
//
// Guarantees the callers rely on:
// - Each add() ends in exactly one uploadResult, never inside add(), in the order of the adds.
// - A result with error 0 carries the service's answer (never empty); a failed one an empty
//   answer. The file id is the stored file's, known from the moment of the add.
// - The key is claimed in the uploader from add() on, so no other upload sends the file meanwhile;
//   keys not done when the queue goes away are freed for the retry uploader.
class QueuedUploader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QString fileId;
        unsigned long key = 0;
        int error = 0;  // UploadErrorType
        QString reply;  // the service's answer; empty unless error is 0
    };

    // The configuration service is the watch's; it must live as long as this queue.
    QueuedUploader(Uploader* aUploader, const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                   QObject* aParent);
    ~QueuedUploader() override;

    void add(unsigned long aKey, const PreferenceData& aPreferences);
    // Adds not answered yet, the running one included.
    int getPendingCount() const;

signals:
    void uploadResult(QueuedUploader::Result aResult);

private:
    struct Item
    {
        unsigned long key;
        QString fileId;
        PreferenceData preferences;
        bool claimed;
    };

    void startNext();
    void onKeyReleased(unsigned long aKey);
    void finishCurrent(int aError, const QString& aText, const QString& aReply);

    QPointer<Uploader> iUploader;
    const ConfigService* iConfigService;
    FitnessDeviceInfo iDevice;
    QList<Item> iQueue;
    ExportRequestBramble* iCurrent = nullptr;
    bool iStartQueued = false;
};

Q_DECLARE_METATYPE(QueuedUploader::Result)
