#pragma once

#include "TarrowServices/CourseSummaryUploader.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class SessionFileDeleter;
class Tether;

// Writes the golf map files of a course exchange to one watch. A global update first clears the
// watch's old course data: a Quenwick keeps the files that must survive, formats and writes them
// back; other watches lose only their golf files. Both then write the fix-maps marker, the
// payloads, and delete the marker again. Each accepted run ends with one golfPayloadsProcessed;
// there is no time-out and nothing is retried or undone.
class GolfPayloadsHandler : public QObject
{
    Q_OBJECT
public:
    // Run states, as golfPayloadsState carries them.
    enum State
    {
        IDLE = 0,
        SAVING = 1,
        FORMATTING = 2,
        WRITING_BACK = 3,
        WRITING_PAYLOADS = 4,
        DELETING = 5
    };

    GolfPayloadsHandler(SessionID aID, Tether* aTether, QObject* parent);
    ~GolfPayloadsHandler() override;

public slots:
    // Refused (logged, nothing emitted) while a run is in progress, golfPayloadsProcessed included.
    void onGolfPayloads(const FitnessDeviceInfo& aDevInfo, SessionID aSessionID,
                        CourseSummaryUploader::GolfMapFiles aPayloads, bool isGlobal);

signals:
    void golfPayloadsState(SessionID aID, int aState);
    void golfPayloadsProcessed(SessionID aID, bool ok);

private slots:
    void onReadFile(SessionID aID, QString aFileID, QByteArray aBytes);
    void onWroteFile(SessionID aID, QString aFileID);
    void onSessionFormatted(SessionID aID);
    void onSessionError(SessionError aError);
    void onGolbalUpdateFilesDeleted(bool ok);

private:
    void setState(int aState);
    void writePayloads();
    void finished(bool ok);
    void QuenwickStyleGlobalUpdate();
    void NewStyleGolbalUpdate();
    void startWritingSaves();
    // The run that queued a batch of watch work is still the one in that state: a watch call can
    // report an error at once and end the run, and a receiver of its end can start the next.
    bool stillIn(unsigned aRun, int aState) const;

    SessionID iSessionID;
    Tether* iTether;
    int iState = IDLE;
    bool iGlobal = false;
    CourseSummaryUploader::GolfMapFiles iPayloads;
    QStringList iFilesToSave;
    CourseSummaryUploader::GolfMapFiles iSavedFiles;
    QSharedPointer<SessionFileDeleter> iFileDeleter;
    // Counts accepted runs.
    unsigned iRun = 0;
    // Set while golfPayloadsProcessed is out: a run without payloads never leaves state 0.
    bool iFinishing = false;
};
