/*
 * Turns a session error into text: the type code indexes a fixed table, and the session id, info
 * and file id are joined into one line for logging.
 */
#include "Tether/SessionError.h"

namespace
{
// Ordered by type code: entry n is the text for code n, so 0 is no error and 24 the ephemeris
// update time-out; new codes must go at the matching index.
const char* const typeTexts[] = {
    "No Error",
    "Device operation timedout",
    "Problem connecting device",
    "Request on disconnected device",
    "Error during read file",
    "Error during write file",
    "Error during delete file",
    "Error updating ephemeris",
    "Error checking ephemeris",
    "Error formatting device",
    "Error getting device info",
    "Error listing files",
    "Error rebooting device",
    "Error setting the time",
    "Error getting settings",
    "Error with format of file ID",
    "Error prodding the UI",
    "No file on device at all",
    "No files to read off device",
    "Read response, but no request",
    "Write response, but no request",
    "Read/Write for unknown file",
    "Concurrent diff writes to file",
    "Request on unknown session",
    "Timeout of update of ephemeris",
};
// 25 entries, so valid codes run from 0 to 24.
const int typeCount = static_cast<int>(sizeof(typeTexts) / sizeof(typeTexts[0]));
}

SessionError::SessionError(int type, const SessionID& id, const QString& info, const QString& fileId)
    : mType(type), mID(id), mInfo(info), mFileID(fileId)
{
}

QString SessionError::getTypeString() const
{
    // A code outside the table, such as 30 or -1, gives "Unknown Error: 30" rather than reading
    // past the array.
    if (mType >= 0 && mType < typeCount)
        return QString::fromLatin1(typeTexts[mType]);
    return QStringLiteral("Unknown Error: ") + QString::number(mType);
}

// Codes 19 to 22 and 24 are the unmatched read or write answers, unknown or concurrently written
// files and the ephemeris update time-out; 23, an unknown session, is not minor.
bool SessionError::isMinor() const { return (mType >= 19 && mType <= 22) || mType == 24; }

QString SessionError::toString() const
{
    return QString::fromStdWString(mID.getUniqueWString()) + QStringLiteral(": ERROR: ") + getTypeString()
        + QStringLiteral(" (Info ") + mInfo + QStringLiteral(" file ") + mFileID + QStringLiteral(")");
}
