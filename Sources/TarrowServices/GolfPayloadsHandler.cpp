/*
 * Drives one watch session through a golf map update as a state machine fed by the tether's
 * signals. onGolfPayloads accepts a run and picks a path. Each tether callback (file read,
 * formatted, file written, error) then advances or ends the run, but only when it matches the
 * current state and the files still awaited. A Quenwick global update goes SAVING, FORMATTING,
 * WRITING_BACK, WRITING_PAYLOADS; another global update goes DELETING, WRITING_BACK,
 * WRITING_PAYLOADS; a plain update goes straight to WRITING_PAYLOADS. iRun and stillIn let a loop
 * of tether calls notice that a synchronous error or a new run has taken over, and finished is the
 * one place that emits golfPayloadsProcessed and returns to IDLE.
 */
#include "TarrowServices/GolfPayloadsHandler.h"

#include "TarrowServices/WatchFileIds.h"

#include "TarrowBase/Logger.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/SessionFileDeleter.h"
#include "Tether/Tether.h"

namespace
{
// Text form of a numeric file id from FitnessFileInfo, so it can be compared with listed names and
// passed to the tether.
QString idText(unsigned int aId) { return QString::fromStdString(FitnessFileInfo::GetIdText(aId)); }

// Name of the fix-maps marker, which startWritingSaves puts first in every write-back and
// onWroteFile deletes after a global update's payloads.
QString fixMapsName() { return QString::fromStdString(FitnessFileInfo::getGolfFixMapsName()); }

// Settings and the other files a Quenwick keeps across the format, matched anywhere in the id.
const char* const KEPT_FILE_PARTS[] = {"0x008", "0x00930000", "0x00940000"};

// A case-insensitive substring test against each part, so an id holding any part anywhere, in
// either case, is kept and read before a Quenwick format.
bool isKeptFile(const QString& aFileID)
{
    for (const char* part : KEPT_FILE_PARTS)
    {
        if (aFileID.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Unlike isKeptFile, these are exact, case-sensitive comparisons, against either the decoded
// ephemeris name or the text of the ephemeris id.
bool isQuickFixFile(const QString& aFileID)
{
    return aFileID == QString::fromStdString(FitnessFileInfo::getDecodedEphemerisName())
           || aFileID == idText(FitnessFileInfo::EPHEMERIS_ID);
}

// Keeps the order of aFiles, so an index found in the result also indexes aFiles; onWroteFile and
// onSessionError rely on this to remove or match entries.
QStringList idsOf(const CourseSummaryUploader::GolfMapFiles& aFiles)
{
    QStringList ids;
    ids.reserve(aFiles.size());
    for (const CourseSummaryUploader::GolfMapFile& file : aFiles)
        ids << file.fileId;
    return ids;
}

// Log line of the label, the file id, the error type and the info text, in that order.
QString errorText(const char* aWhat, const SessionError& aError)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(aWhat), aError.getFileID())
        .arg(aError.getType())
        .arg(aError.getInfoStr());
}
}  // namespace

// The tether's signals cover every session; each slot drops those whose session id is not
// iSessionID.
GolfPayloadsHandler::GolfPayloadsHandler(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent), iSessionID(aID), iTether(aTether)
{
    if (iTether)
    {
        connect(iTether, &Tether::sessionWroteFile, this, &GolfPayloadsHandler::onWroteFile);
        connect(iTether, &Tether::sessionFormatted, this, &GolfPayloadsHandler::onSessionFormatted);
        connect(iTether, &Tether::sessionFileReady, this, &GolfPayloadsHandler::onReadFile);
        connect(iTether, &Tether::sessionError, this, &GolfPayloadsHandler::onSessionError);
    }
}

// The deleter goes through its deleter function, deleteLater; the watch is left as it is.
GolfPayloadsHandler::~GolfPayloadsHandler() = default;

void GolfPayloadsHandler::onGolfPayloads(const FitnessDeviceInfo& aDevInfo, SessionID aSessionID,
                                         CourseSummaryUploader::GolfMapFiles aPayloads, bool isGlobal)
{
    if (aSessionID != iSessionID)
        return;
    const char* where = "GolfPayloadsHandler::onGolfPayloads";
    if (iState != IDLE || iFinishing)
    {
        Logger::LogInformation(where, QStringLiteral("ERROR still processing previous payloads"));
        return;
    }
    // Bumped before any watch call, so loops of an earlier run that check stillIn stop once this
    // run has started; refused runs leave it alone.
    ++iRun;
    iPayloads = aPayloads;
    iGlobal = isGlobal;
    Logger::LogInformation(where, QStringLiteral("%1 payloads to process (%2)")
                                      .arg(iPayloads.size())
                                      .arg(iGlobal ? QStringLiteral("GLOBAL") : QStringLiteral("non-global")));
    // An empty run finishes while still IDLE, so only golfPayloadsProcessed is emitted and no
    // state change.
    if (iPayloads.isEmpty())
        finished(true);
    else if (iGlobal && aDevInfo.isQuenwickDevice())
        QuenwickStyleGlobalUpdate();
    else if (iGlobal)
        NewStyleGolbalUpdate();
    else
        writePayloads();
}

// Reads each kept or quick-fix file in the listing and then the preferences file, queueing their
// ids in iFilesToSave; onReadFile collects the answers and formats once all have arrived.
void GolfPayloadsHandler::QuenwickStyleGlobalUpdate()
{
    const char* where = "GolfPayloadsHandler::QuenwickStyleGlobalUpdate";
    Logger::LogInformation(where, QStringLiteral("START GLOBAL UPDATE QUENWICK"));
    setState(SAVING);
    iSavedFiles.clear();
    const unsigned run = iRun;
    // Without a tether the listing is empty and only the preferences id gets queued.
    const QVector<FitnessFile> listing = iTether ? iTether->getDirList(iSessionID) : QVector<FitnessFile>();
    iFilesToSave.clear();
    for (const FitnessFile& file : listing)
    {
        const QString fileId = file.getName();
        if (isKeptFile(fileId))
            Logger::LogInformation(where, QStringLiteral("Will save file: %1").arg(fileId));
        else if (isQuickFixFile(fileId))
            Logger::LogInformation(where, QStringLiteral("Will save quick fix: %1").arg(fileId));
        else
            continue;
        // Stored lowercase because onReadFile lowercases the answered id before looking it up.
        iFilesToSave << fileId.toLower();
        if (iTether)
            iTether->onReadFile(iSessionID, fileId);
        // A read can fail at once through onSessionError and end this run, so no more reads are
        // queued after that.
        if (!stillIn(run, SAVING))
            return;
    }
    // Asked for even when the listing lacks it: a watch that cannot give it back is not formatted.
    const QString prefs = idText(FitnessFileInfo::PREFERENCES_ID);
    Logger::LogInformation(where, QStringLiteral("Also save prefs file"));
    iFilesToSave << prefs;
    if (iTether)
        iTether->onReadFile(iSessionID, prefs);
}

// Each requested file is taken once; answers for unrequested or already saved files are ignored.
// When the last one arrives its bytes join iSavedFiles for the write-back and the watch is
// formatted.
void GolfPayloadsHandler::onReadFile(SessionID aID, QString aFileID, QByteArray aBytes)
{
    if (aID != iSessionID || iState != SAVING)
        return;
    const int index = iFilesToSave.indexOf(aFileID.toLower());
    if (index < 0)
        return;
    const char* where = "GolfPayloadsHandler::onReadFile";
    Logger::LogInformation(where, QStringLiteral("Saved file %1 (%2 bytes)").arg(aFileID).arg(aBytes.size()));
    iSavedFiles.append({aFileID, aBytes});
    iFilesToSave.removeAt(index);
    if (!iFilesToSave.isEmpty())
        return;
    Logger::LogInformation(where, QStringLiteral("All files saved => FORMAT"));
    const unsigned run = iRun;
    setState(FORMATTING);
    if (iTether && stillIn(run, FORMATTING))
        iTether->onFormat(iSessionID);
}

// Only the format this run asked for counts; the saved files are then written back.
void GolfPayloadsHandler::onSessionFormatted(SessionID aID)
{
    if (aID != iSessionID || iState != FORMATTING)
        return;
    startWritingSaves();
}

// Other files survive this deletion, so nothing is saved: iSavedFiles is emptied and the
// write-back will hold only the marker.
void GolfPayloadsHandler::NewStyleGolbalUpdate()
{
    Logger::LogInformation("GolfPayloadsHandler::NewStyleGolbalUpdate", QStringLiteral("START GLOBAL UPDATE TOLLARD"));
    setState(DELETING);
    iSavedFiles.clear();
    if (!iTether)
    {
        onGolbalUpdateFilesDeleted(false);
        return;
    }
    // A deleter still in use by a queued done goes only when its events have run.
    iFileDeleter.reset(new SessionFileDeleter(iSessionID, iTether), &QObject::deleteLater);
    connect(iFileDeleter.data(), &SessionFileDeleter::done, this, &GolfPayloadsHandler::onGolbalUpdateFilesDeleted);
    iFileDeleter->addFilesToDelete(FitnessFileInfo::getGolfFilePrefix(), FitnessFileInfo::getRecentCoursesName());
    // Reports at once, from inside, when there is nothing to delete.
    iFileDeleter->start();
}

// The deleter's verdict: success moves on to the write-back, failure ends the run.
void GolfPayloadsHandler::onGolbalUpdateFilesDeleted(bool ok)
{
    const char* where = "GolfPayloadsHandler::onGolbalUpdateFilesDeleted";
    if (ok)
    {
        Logger::LogInformation(where, QStringLiteral("DELETING PAYLOADS SUCCESS"));
        startWritingSaves();
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("DELETING PAYLOADS ERROR"));
        finished(false);
    }
}

// Shared by both global paths. The marker goes first, so even with nothing saved one write
// happens; a Quenwick run with three saved files makes four writes, and onWroteFile starts the
// payloads once all are confirmed.
void GolfPayloadsHandler::startWritingSaves()
{
    const char* where = "GolfPayloadsHandler::startWritingSaves";
    Logger::LogInformation(where, QStringLiteral("%1 saved files").arg(iSavedFiles.size()));
    iSavedFiles.prepend({fixMapsName(), QByteArray(1, '\x01')});
    const unsigned run = iRun;
    setState(WRITING_BACK);
    // Iterates a copy, because a write confirmed or failed at once changes iSavedFiles or ends the
    // run during the loop.
    const CourseSummaryUploader::GolfMapFiles saves = iSavedFiles;
    for (const CourseSummaryUploader::GolfMapFile& file : saves)
    {
        if (!stillIn(run, WRITING_BACK))
            return;
        Logger::LogInformation(
            where, QStringLiteral("Write back saved file: %1 (%2 bytes)").arg(file.fileId).arg(file.contents.size()));
        if (iTether)
            iTether->onWriteFile(iSessionID, file.fileId, file.contents);
    }
}

void GolfPayloadsHandler::writePayloads()
{
    const char* where = "GolfPayloadsHandler::writePayloads";
    const unsigned run = iRun;
    setState(WRITING_PAYLOADS);
    // A copy for the same reason: onWroteFile removes payloads as they are confirmed, possibly
    // during this loop.
    const CourseSummaryUploader::GolfMapFiles payloads = iPayloads;
    for (const CourseSummaryUploader::GolfMapFile& file : payloads)
    {
        if (!stillIn(run, WRITING_PAYLOADS))
            return;
        Logger::LogInformation(
            where, QStringLiteral("Write golf file %1 (size %2)").arg(file.fileId).arg(file.contents.size()));
        if (iTether)
            iTether->onWriteFile(iSessionID, file.fileId, file.contents);
    }
}

// The reported id is matched against the current phase's list with WatchFileIds::indexOfConfirmed;
// writes not awaited in that phase change nothing.
void GolfPayloadsHandler::onWroteFile(SessionID aID, QString aFileID)
{
    if (aID != iSessionID)
        return;
    const char* where = "GolfPayloadsHandler::onWroteFile";
    if (iState == WRITING_BACK)
    {
        const int index = WatchFileIds::indexOfConfirmed(idsOf(iSavedFiles), aFileID);
        if (index < 0)
            return;
        iSavedFiles.removeAt(index);
        Logger::LogInformation(where,
                               QStringLiteral("Wrote saved file %1 (%2 left)").arg(aFileID).arg(iSavedFiles.size()));
        if (iSavedFiles.isEmpty())
            writePayloads();
    }
    else if (iState == WRITING_PAYLOADS)
    {
        const int index = WatchFileIds::indexOfConfirmed(idsOf(iPayloads), aFileID);
        if (index < 0)
            return;
        iPayloads.removeAt(index);
        Logger::LogInformation(where,
                               QStringLiteral("Wrote golf file %1 (%2 left)").arg(aFileID).arg(iPayloads.size()));
        if (!iPayloads.isEmpty())
            return;
        // Its outcome is not awaited: a marker left behind only asks for the maps to be fixed again.
        if (iGlobal && iTether)
            iTether->onDeleteFile(iSessionID, fixMapsName());
        finished(true);
    }
}

// Ends the run only for a major error of this session that concerns it: a read still awaited, a
// format error while formatting, or a write not yet confirmed.
void GolfPayloadsHandler::onSessionError(SessionError aError)
{
    if (aError.getID() != iSessionID || aError.isMinor())
        return;
    const char* where = "GolfPayloadsHandler::onSessionError";
    const QString& fileId = aError.getFileID();
    switch (iState)
    {
    case SAVING:
        if (WatchFileIds::indexWithin(iFilesToSave, fileId) < 0)
            return;
        Logger::LogInformation(where, errorText("READ ERROR", aError));
        break;
    case FORMATTING:
        if (aError.getType() != SessionError::FORMAT)
            return;
        Logger::LogInformation(where, QStringLiteral("FORMAT ERROR"));
        break;
    case WRITING_BACK:
        if (WatchFileIds::indexWithin(idsOf(iSavedFiles), fileId) < 0)
            return;
        Logger::LogInformation(where, errorText("WRITE ERROR", aError));
        break;
    case WRITING_PAYLOADS:
        if (WatchFileIds::indexWithin(idsOf(iPayloads), fileId) < 0)
            return;
        Logger::LogInformation(where, errorText("GOLF FILE ERROR", aError));
        break;
    default:
        // Idle, or deleting: the deleter reports its own failures.
        return;
    }
    finished(false);
}

// The state goes back to IDLE only after the emit, and iFinishing covers empty runs that never
// left IDLE, so a receiver starting a new run is refused. iPayloads is cleared so no stale id can
// match later.
void GolfPayloadsHandler::finished(bool ok)
{
    Logger::LogInformation(
        "GolfPayloadsHandler::finished",
        QStringLiteral("Golf Payloads processed: %1").arg(ok ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    iFinishing = true;
    emit golfPayloadsProcessed(iSessionID, ok);
    iFinishing = false;
    iPayloads.clear();
    // The files to save and the saved files stay until the next global update empties them.
    setState(IDLE);
}

// Emits golfPayloadsState only on a real change, so IDLE to IDLE emits nothing.
void GolfPayloadsHandler::setState(int aState)
{
    if (aState == iState)
        return;
    iState = aState;
    emit golfPayloadsState(iSessionID, aState);
}

bool GolfPayloadsHandler::stillIn(unsigned aRun, int aState) const { return iRun == aRun && iState == aState; }
