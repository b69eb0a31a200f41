#pragma once

#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <cstddef>
#include <mutex>

// The bookkeeping of one watch session: the watch's files as the system tracks them, the
// reads and writes asked for and not done, the byte total of the current batch of jobs and
// the state of an ephemeris update. Signals are emitted after the lock is released.
class SessionState : public QObject
{
    Q_OBJECT
public:
    static const char* const EPHEMERIS_FILE_NAME;  // "EphUpdateAtv"
    static const unsigned int EPHEMERIS_FILE_SIZE = 5000;

    SessionState(QObject* parent, const SessionID& id, bool verifyWrites);
    ~SessionState() override;

    void RequestRead(const QString& fileId);
    void RequestWrite(const QString& fileId, unsigned int size);
    void RequestDelete(const QString& fileId);
    void FileRead(const QString& fileId);
    void FileWritten(const QString& fileId);
    void FileDeleted(const QString& fileId);
    void FileError(const QString& fileId, int type);
    void ReadProgress(const QString& fileId, unsigned int done, unsigned int total);
    void WriteProgress(const QString& fileId, unsigned int done, unsigned int total);
    void FilesListed(const QVector<FitnessFile>& listed);
    void Formatted();

    void StartUpdateEphemeris();
    void EndUpdateEphemeris();
    void CheckedEphemeris();
    bool IsEphemerisUpdateActive() const;
    int GetEphemerisCheckCount() const;

    void GetJobsProgress(unsigned int& done, unsigned int& total) const;
    // A copy of the file list, taken under the lock.
    QVector<FitnessFile> getFileList() const;

signals:
    void sessionStartedJobs(const SessionID& aID, size_t total);
    void sessionFinishedJobs(const SessionID& aID, size_t total);
    void sessionFilesRead(const SessionID& aID);
    void sessionError(const SessionError& aError);

private:
    // The signals one operation owes; they go out once the lock is released.
    struct Pending;

    // These run with the lock held and only collect signals.
    void requestReadLocked(const QString& fileId, Pending& pending);
    void fileReadLocked(const QString& fileId, Pending& pending);
    void fileWrittenLocked(const QString& fileId, Pending& pending);
    void fileDeletedLocked(const QString& fileId, Pending& pending);
    void emitPending(const Pending& pending);

    FitnessFile* findFile(const QString& fileId);
    QVector<FitnessFile> mergeCurrentToNew(const QVector<FitnessFile>& listed) const;
    unsigned int getWriteMultipler(const QString& fileId) const;
    int getRequestCount() const;

    SessionID mID;
    bool mVerifyWrites;
    QVector<FitnessFile> mFileList;
    int mFilesToRead = 0;
    unsigned int mBatchTotal = 0;
    std::atomic<bool> mEphemerisUpdateActive{false};
    std::atomic<int> mEphemerisCheckCount{0};
    mutable std::mutex mMutex;
};
