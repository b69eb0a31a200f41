/*
 * Deletes a set of files from one session's watch and emits done once with the outcome. Files are
 * gathered first, keyed by lowercase name with a deleted flag; start then queues one delete per
 * name and listens to the manager's deleted and error signals. The run ends when every name is
 * confirmed or a non-minor error names one of them, after which the set is emptied and new files
 * may be added.
 */
#include "Tether/SessionFileDeleter.h"

#include "Tether/Tether.h"

SessionFileDeleter::SessionFileDeleter(const SessionID& id, Tether* manager) : mID(id), mManager(manager) {}

void SessionFileDeleter::addFilesToDelete(const QString& match, const QString& exclude)
{
    // The set is frozen while a run is going.
    if (mRunning)
        return;
    const QVector<FitnessFile> files = mManager->getDirList(mID);
    for (const FitnessFile& file : files)
    {
        const QString& name = file.getName();
        // Matching and exclusion are case-insensitive substring tests; an empty exclude excludes
        // nothing.
        if (!name.contains(match, Qt::CaseInsensitive))
            continue;
        if (!exclude.isEmpty() && name.contains(exclude, Qt::CaseInsensitive))
            continue;
        add(file);
    }
}

void SessionFileDeleter::add(const FitnessFile& file)
{
    // Lowercasing the key makes names differing only in case one entry, and a repeated add leaves
    // a single entry.
    if (!mRunning)
        mFiles.insert(file.getName().toLower(), false);
}

void SessionFileDeleter::start()
{
    if (mRunning)
        return;
    if (mFiles.isEmpty())
    {
        // Nothing to delete counts as success, and done is still emitted.
        onDone(true);
        return;
    }
    mCount = mFiles.size();
    mRunning = true;
    connect(mManager, &Tether::sessionDeletedFile, this, &SessionFileDeleter::onDeletedFile);
    connect(mManager, &Tether::sessionError, this, &SessionFileDeleter::onSessionError);
    // An error reported at once can finish the run and empty the set: walk a copy, and stop
    // queueing once the run is over.
    const QStringList names = mFiles.keys();
    for (const QString& name : names)
    {
        if (!mRunning)
            break;
        mManager->onDeleteFile(mID, name);
    }
}

void SessionFileDeleter::onDeletedFile(const SessionID& id, const QString& file)
{
    if (!mRunning || id != mID)
        return;
    const auto it = mFiles.find(file.toLower());
    if (it == mFiles.end())
        return;
    // The flag stops a repeated confirmation from counting twice; for two files, two distinct
    // confirmations bring the count from 2 to 0 and end the run.
    if (!it.value())
    {
        it.value() = true;
        --mCount;
    }
    if (mCount <= 0)
        onDone(true);
}

void SessionFileDeleter::onSessionError(const SessionError& aError)
{
    if (!mRunning || aError.getID() != mID || aError.isMinor())
        return;
    // Only an error naming a file in this run fails it; errors about other files are ignored.
    if (mFiles.contains(aError.getFileID().toLower()))
        onDone(false);
}

void SessionFileDeleter::onDone(bool ok)
{
    // Drops every connection from the manager to this object, so no later signal reaches a
    // finished run.
    disconnect(mManager, nullptr, this, nullptr);
    mFiles.clear();
    mRunning = false;
    mCount = 0;
    emit done(ok);
}
