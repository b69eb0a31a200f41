#pragma once

#include "TarrowCore/PreferenceData.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ConfigService;
class PendingUploadsStore;

// Reads the answer of one activity upload (the JSON of UploadExchange) for the watch window.
// Made without parent for every queued upload result.
//
// Guarantees the callers rely on:
// - An accepted upload (a non-empty answer) gives exactly one resultParsed, from the event loop,
//   never from inside the constructor: true when the service accepted the file and every export
//   it lists worked, false otherwise (an answer that is not our JSON included). Whoever receives
//   it releases the parser.
// - A failed upload (an empty answer: the queued uploader gives failures no answer) gives none:
//   the window has counted it already, and the parser releases itself.
// - An accepted file that is still stored leaves the store.
class UploadResultParser : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool lastResult = false; // the last upload of the watch's listing
        bool openFolder = false; // open the watch's activity folder once the answer is read
    };

    UploadResultParser(const unsigned long& aKey, PendingUploadsStore* aStore, const QString& aReply,
                       const Options& aOptions, const PreferenceData& aPreferences,
                       const ConfigService* aConfigService);
    ~UploadResultParser() override;

    // How a folder is opened (the desktop sets one that shows it in the file manager); without
    // one the folder is only logged. Safe from any thread.
    using FolderOpener = std::function<void(const QString& aFolder)>;
    static void setFolderOpener(const FolderOpener& aOpener);

    // The verdict on an answer, as resultParsed gives it.
    static bool allWorked(const QString& aReply);

signals:
    void resultParsed(bool aAllWorked);

private:
    void parse();

    unsigned long iKey;
    QPointer<PendingUploadsStore> iStore;
    QString iReply;
    Options iOptions;
    QString iWatchName;
};
