/*
 * Tracks, under one mutex, the watch's files with their outstanding read and write requests, sizes
 * and bytes moved, plus the weighted byte total of the current batch. Each operation fills a local
 * Pending while locked and emits its signals after unlocking: error first, then started, finished
 * and files read. A request arriving with none outstanding, or a listing, starts a batch;
 * completing or deleting the last outstanding request finishes it. The ephemeris flag and check
 * count are atomics used without the mutex.
 */
#include "Tether/SessionState.h"

#include "Tether/FitnessFileInfo.h"

#include <cstdint>
#include <optional>

const char* const SessionState::EPHEMERIS_FILE_NAME = "EphUpdateAtv";
const unsigned int SessionState::EPHEMERIS_FILE_SIZE;

namespace
{
// These are the type values FileError acts on; any other type is ignored.
const int READ_FAILED = 4;
const int WRITE_FAILED = 5;
const int BAD_FILE_ID = 15;

const int READ_WITHOUT_REQUEST = 19;
const int WRITE_WITHOUT_REQUEST = 20;
const int UNKNOWN_FILE = 21;
}

// At most one of each signal per operation; emitPending fixes their order.
struct SessionState::Pending
{
    std::optional<SessionError> error;
    std::optional<size_t> started;
    std::optional<size_t> finished;
    bool filesRead = false;
};

SessionState::SessionState(QObject* parent, const SessionID& id, bool verifyWrites)
    : QObject(parent), mID(id), mVerifyWrites(verifyWrites)
{
    // A new session starts as after a format: only the ephemeris file, no requests and no batch.
    Formatted();
}

SessionState::~SessionState() = default;

void SessionState::RequestRead(const QString& fileId)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        requestReadLocked(fileId, pending);
    }
    emitPending(pending);
}

void SessionState::RequestWrite(const QString& fileId, unsigned int size)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Idleness must be read before the write is recorded, since recording it makes the request
        // count non-zero.
        const bool wasIdle = getRequestCount() == 0;
        if (FitnessFile* file = findFile(fileId))
        {
            file->appendWrite(size);
        }
        else
        {
            // A file not in the list is added with the write's size as its size.
            FitnessFile added(fileId, size);
            added.appendWrite(size);
            mFileList.append(added);
        }
        // The weight counts each pass over the bytes: with verification on, 1000 bytes to the golf
        // payload weigh 1000 * 3 = 3000.
        const unsigned int weight = size * getWriteMultipler(fileId);
        // A write while idle begins a new batch and announces its total; otherwise it only grows
        // the running total.
        if (wasIdle)
        {
            mBatchTotal = weight;
            pending.started = mBatchTotal;
        }
        else
        {
            mBatchTotal += weight;
        }
    }
    emitPending(pending);
}

void SessionState::RequestDelete(const QString& /*fileId*/)
{
    // A delete moves no bytes, so it takes no part in the progress of a batch.
}

void SessionState::FileRead(const QString& fileId)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        fileReadLocked(fileId, pending);
    }
    emitPending(pending);
}

void SessionState::FileWritten(const QString& fileId)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        fileWrittenLocked(fileId, pending);
    }
    emitPending(pending);
}

void SessionState::FileDeleted(const QString& fileId)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        fileDeletedLocked(fileId, pending);
    }
    emitPending(pending);
}

void SessionState::FileError(const QString& fileId, int type)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A failed read or write completes its request just as a success would, so the batch can
        // still finish.
        switch (type)
        {
        case READ_FAILED:
            fileReadLocked(fileId, pending);
            break;
        case WRITE_FAILED:
            fileWrittenLocked(fileId, pending);
            break;
        case BAD_FILE_ID:
            // The watch will never have such a file: forget what was asked of it.
            fileDeletedLocked(fileId, pending);
            break;
        default:
            break;
        }
    }
    emitPending(pending);
}

void SessionState::ReadProgress(const QString& fileId, unsigned int done, unsigned int total)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        FitnessFile* file = findFile(fileId);
        if (file == nullptr)
        {
            pending.error = SessionError(UNKNOWN_FILE, mID, QStringLiteral("Read progress for unknown file"), fileId);
        }
        else
        {
            // The watch knows the real size better than the listing did; a smaller one lowers the
            // total through unsigned wrap-around.
            mBatchTotal += total - file->getSize();
            file->setSize(total);
            // With verification on, a file with writes outstanding and no read asked is being read
            // back, so those bytes count on top of the written ones: done 200 of 1000 stores 1200,
            // leaving 2 * 1000 - 1200 = 800 in GetJobsProgress.
            const bool readBack = mVerifyWrites && file->getReadCount() == 0 && file->getWriteCount() > 0;
            if (readBack)
                file->setBytesWritten(total + done);
            else
                file->setBytesRead(done);
        }
    }
    emitPending(pending);
}

void SessionState::WriteProgress(const QString& fileId, unsigned int done, unsigned int total)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        FitnessFile* file = findFile(fileId);
        if (file == nullptr)
        {
            pending.error = SessionError(UNKNOWN_FILE, mID, QStringLiteral("Write progress for unknown file"), fileId);
        }
        else
        {
            // Unlike read progress, a new size here leaves the batch total unchanged.
            file->setSize(total);
            file->setBytesWritten(done);
        }
    }
    emitPending(pending);
}

void SessionState::FilesListed(const QVector<FitnessFile>& listed)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFileList = mergeCurrentToNew(listed);
        const QString ephemerisName = QString::fromLatin1(EPHEMERIS_FILE_NAME);
        // The ephemeris file stays tracked even when the watch does not list it.
        if (findFile(ephemerisName) == nullptr)
            mFileList.append(FitnessFile(ephemerisName, EPHEMERIS_FILE_SIZE));

        // Both counts are rebuilt from the merged list: a file weighs its size times its reads
        // plus its weighted writes, so 500 bytes with one read and one write, verification on,
        // give 500 * (1 + 2 * 1) = 1500.
        mFilesToRead = 0;
        mBatchTotal = 0;
        for (const FitnessFile& file : mFileList)
        {
            mFilesToRead += file.getReadCount();
            const unsigned int weight = getWriteMultipler(file.getName());
            mBatchTotal += file.getSize() *
                static_cast<unsigned int>(file.getReadCount() + static_cast<int>(weight) * file.getWriteCount());
        }
        // A listing announces the rebuilt total every time, even a total of zero, and its read
        // count later drives sessionFilesRead.
        pending.started = mBatchTotal;
    }
    emitPending(pending);
}

void SessionState::Formatted()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Clears all requests and ephemeris state and emits nothing; the list is left holding only the
    // ephemeris file at its fixed size.
    mFilesToRead = 0;
    mBatchTotal = 0;
    mEphemerisCheckCount = 0;
    mEphemerisUpdateActive = false;
    mFileList.clear();
    mFileList.append(FitnessFile(QString::fromLatin1(EPHEMERIS_FILE_NAME), EPHEMERIS_FILE_SIZE));
}

void SessionState::StartUpdateEphemeris()
{
    // An update is tracked as a read request on the ephemeris file, which EndUpdateEphemeris
    // completes; both reset the check count.
    mEphemerisUpdateActive = true;
    mEphemerisCheckCount = 0;
    RequestRead(QString::fromLatin1(EPHEMERIS_FILE_NAME));
}

void SessionState::EndUpdateEphemeris()
{
    mEphemerisUpdateActive = false;
    mEphemerisCheckCount = 0;
    FileRead(QString::fromLatin1(EPHEMERIS_FILE_NAME));
}

void SessionState::CheckedEphemeris()
{
    ++mEphemerisCheckCount;
}

bool SessionState::IsEphemerisUpdateActive() const
{
    return mEphemerisUpdateActive;
}

int SessionState::GetEphemerisCheckCount() const
{
    return mEphemerisCheckCount;
}

void SessionState::GetJobsProgress(unsigned int& done, unsigned int& total) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Signed and wide, so that progress running past a file's size cannot wrap around.
    std::int64_t remaining = 0;
    for (const FitnessFile& file : mFileList)
    {
        std::int64_t writes = 0;
        for (int i = 0; i < file.getWriteCount(); ++i)
            writes += file.getWriteSize(i);
        // Per file, the remaining bytes are its size times its outstanding reads less bytes read,
        // plus its weighted write sizes less bytes written.
        remaining += static_cast<std::int64_t>(file.getReadCount()) * file.getSize() - file.getBytesRead() +
            static_cast<std::int64_t>(getWriteMultipler(file.getName())) * writes - file.getBytesWritten();
    }
    total = mBatchTotal;
    // An estimate outside 0..total shows the batch as complete: total 1000 with remaining 300
    // gives done 700, while remaining 1200 or -50 gives done 1000.
    if (remaining >= 0 && remaining <= static_cast<std::int64_t>(total))
        done = total - static_cast<unsigned int>(remaining);
    else
        done = total;
}

QVector<FitnessFile> SessionState::getFileList() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFileList;
}

void SessionState::requestReadLocked(const QString& fileId, Pending& pending)
{
    // Reads asked for while a listing's reads are under way join them.
    if (mFilesToRead > 0)
        ++mFilesToRead;
    FitnessFile* file = findFile(fileId);
    // A read of an unlisted file is dropped without an error, after it may already have joined the
    // listing's reads.
    if (file == nullptr)
        return;
    // Idleness is read before the increment; a read while idle starts a batch of just this file's
    // size.
    const bool wasIdle = getRequestCount() == 0;
    file->chgReadCount(1);
    if (wasIdle)
    {
        mBatchTotal = file->getSize();
        pending.started = mBatchTotal;
    }
    else
    {
        mBatchTotal += file->getSize();
    }
}

void SessionState::fileReadLocked(const QString& fileId, Pending& pending)
{
    // Every completed read lowers the listing's count, even one then rejected below; reaching zero
    // owes sessionFilesRead.
    if (mFilesToRead > 0)
    {
        --mFilesToRead;
        pending.filesRead = mFilesToRead == 0;
    }
    FitnessFile* file = findFile(fileId);
    if (file == nullptr)
    {
        pending.error = SessionError(UNKNOWN_FILE, mID, QStringLiteral("Read unknown file"), fileId);
        return;
    }
    if (file->getReadCount() == 0)
    {
        pending.error = SessionError(READ_WITHOUT_REQUEST, mID, QStringLiteral("No request for file"), fileId);
        return;
    }
    file->chgReadCount(-1);
    // Zeroing the bytes read keeps a finished read out of the remaining sum, now that its request
    // is gone.
    file->setBytesRead(0);
    // The batch finishes when no file has any read or write outstanding; the finished signal
    // carries the batch total.
    if (getRequestCount() == 0)
        pending.finished = mBatchTotal;
}

void SessionState::fileWrittenLocked(const QString& fileId, Pending& pending)
{
    FitnessFile* file = findFile(fileId);
    if (file == nullptr)
    {
        pending.error = SessionError(UNKNOWN_FILE, mID, QStringLiteral("Write unknown file"), fileId);
        return;
    }
    if (file->getWriteCount() == 0)
    {
        pending.error = SessionError(WRITE_WITHOUT_REQUEST, mID, QStringLiteral("No request for file"), fileId);
        return;
    }
    file->decWriteCount();
    file->setBytesWritten(0);
    if (getRequestCount() == 0)
        pending.finished = mBatchTotal;
}

void SessionState::fileDeletedLocked(const QString& fileId, Pending& pending)
{
    FitnessFile* file = findFile(fileId);
    if (file == nullptr)
    {
        pending.error = SessionError(UNKNOWN_FILE, mID, QStringLiteral("Delete for unknown file"), fileId);
        return;
    }
    // Busy is read first, so only a delete that clears the last outstanding requests ends the
    // batch, and it does so with a total of zero.
    const bool wasBusy = getRequestCount() > 0;
    file->chgReadCount(-file->getReadCount());
    file->clearWriteCount();
    file->setSize(0);
    if (wasBusy && getRequestCount() == 0)
    {
        mBatchTotal = 0;
        pending.finished = 0;
    }
}

void SessionState::emitPending(const Pending& pending)
{
    if (pending.error)
        emit sessionError(*pending.error);
    if (pending.started)
        emit sessionStartedJobs(mID, *pending.started);
    if (pending.finished)
        emit sessionFinishedJobs(mID, *pending.finished);
    if (pending.filesRead)
        emit sessionFilesRead(mID);
}

FitnessFile* SessionState::findFile(const QString& fileId)
{
    // Exact, case-sensitive match; the pointer points into mFileList and holds only until the list
    // next changes, so it is used under the lock.
    for (FitnessFile& file : mFileList)
    {
        if (file.getName() == fileId)
            return &file;
    }
    return nullptr;
}

QVector<FitnessFile> SessionState::mergeCurrentToNew(const QVector<FitnessFile>& listed) const
{
    QVector<FitnessFile> merged;
    merged.reserve(listed.size());
    // Sizes and progress come from the listing; only outstanding reads and write sizes carry over
    // from the current entry of the same name, and current files not listed are dropped.
    for (const FitnessFile& fresh : listed)
    {
        FitnessFile copy = fresh;
        for (const FitnessFile& current : mFileList)
        {
            if (current.getName() != fresh.getName())
                continue;
            copy.chgReadCount(current.getReadCount());
            for (int i = 0; i < current.getWriteCount(); ++i)
                copy.appendWrite(current.getWriteSize(i));
            break;
        }
        merged.append(copy);
    }
    return merged;
}

unsigned int SessionState::getWriteMultipler(const QString& fileId) const
{
    unsigned int weight = 1;
    if (mVerifyWrites)
        ++weight;  // read back after writing
    if (fileId == QString::fromStdString(FitnessFileInfo::getGolfPayloadName()))
        ++weight;  // the watch processes it after the write
    return weight;
}

int SessionState::getRequestCount() const
{
    int count = 0;
    for (const FitnessFile& file : mFileList)
        count += file.getReadCount() + file.getWriteCount();
    return count;
}
