/*
 * Works out which required watch files are absent from the watch's file list, asks the owner to
 * download and write each one, and crosses them off as writes are reported. The required files are
 * the settings file, one GPS file on GPS devices, and five language files where languages are
 * supported. m_missing_files is the shared state, so FilesListed has to run before the other two
 * methods. A non-minor session error on a missing file counts as a write, and when the list
 * empties the owner gets AllFilesFixed.
 */
#include "Stowage/WatchFixHandler.h"

#include "Stowage/SessionHandler.h"

#include "TarrowBase/Logger.h"
#include "Tether/FitnessFileInfo.h"

#include <QStringList>

WatchFixHandler::WatchFixHandler(SessionHandler* owner) : m_owner(owner) {}

void WatchFixHandler::FilesListed(const QVector<FitnessFile>& files, const FitnessDeviceInfo& info)
{
    const char* where = "WatchFixHandler::FilesListed";
    // This branch returns without calling AllFilesFixed, so the owner gets no completion callback
    // for this listing.
    if (info.tryToFixFiles())
    {
        Logger::LogInformation(where, QStringLiteral("Single firmware file => No missing files can be downloaded"));
        return;
    }
    QList<QString> required{QString::fromStdString(FitnessFileInfo::GetIdText(FitnessFileInfo::SETTINGS_ID))};
    if (info.isGPSDevice())
        required << QStringLiteral("0x00010200");
    if (info.hasLanguageSupport())
    {
        // Adds the ids 0x00810001 to 0x00810005.
        for (int language = 1; language <= 5; ++language)
            required << QStringLiteral("0x0081000%1").arg(language);
    }
    Logger::LogInformation(where, QStringLiteral("%1 files to check. %2 files on watch").arg(required.size()).arg(files.size()));
    for (const QString& id : qAsConst(required))
    {
        bool found = false;
        // Linear search with an exact, case-sensitive name comparison.
        for (const FitnessFile& file : files)
        {
            if (file.getName() == id)
            {
                found = true;
                break;
            }
        }
        if (!found)
            m_missing_files.append(id);
    }
    // With nothing missing, the owner hears at once that all files are fixed.
    if (m_missing_files.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("No required missing files"));
        m_owner->AllFilesFixed();
        return;
    }
    // A copy: a download answer may not change the list under us, but the owner is free to.
    const QList<QString> missing = m_missing_files;
    for (const QString& id : missing)
    {
        Logger::LogInformation(where, QStringLiteral("File %1 missing => request download and write").arg(id));
        m_owner->DownloadAndWrite(id);
    }
}

void WatchFixHandler::FileWrittenToDevice(const QString& fileId)
{
    const char* where = "WatchFixHandler::FileWrittenToDevice";
    Logger::LogInformation(where, QStringLiteral("%1 written. %2 missing files").arg(fileId).arg(m_missing_files.size()));
    // Ids that were not missing are ignored; only the first matching entry is removed.
    const int index = m_missing_files.indexOf(fileId);
    if (index < 0)
        return;
    Logger::LogInformation(where, QStringLiteral("File %1 was missing").arg(fileId));
    m_missing_files.removeAt(index);
    // AllFilesFixed fires only when a removal empties the list, not on later writes.
    if (m_missing_files.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("All files fixed"));
        m_owner->AllFilesFixed();
    }
}

void WatchFixHandler::ErrorInSession(const SessionError& error)
{
    const QString& fileId = error.getFileID();
    // Minor errors, errors without a file id, and files not in the list are ignored; a serious
    // error on a missing file is counted as written so the fix run can still end.
    if (error.isMinor() || fileId.isEmpty() || !QStringList(m_missing_files).contains(fileId, Qt::CaseInsensitive))
        return;
    Logger::LogInformation("WatchFixHandler::ErrorInSession", QStringLiteral("Error %1 (%2). Pretend file %3 written")
                                                                   .arg(error.getType())
                                                                   .arg(error.getInfoStr(), fileId));
    FileWrittenToDevice(fileId);
}
