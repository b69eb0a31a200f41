/*
 * Each task's constructor fixes its priority and its failure type, and for file work the file id
 * or URL that a thrown error is reported under; Run forwards the stored arguments to the
 * FitnessSession. Link tasks take priority 0, queries 1, the ephemeris update 2105, and reboot and
 * format 999999, while file and REST tasks take whatever FitnessFileInfo::GetPriority returns for
 * their id.
 */
#include "Tether/SessionTasks.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/FitnessSession.h"
#include "Tether/FitnessTaskScheduler.h"
#include "Tether/SessionError.h"

namespace
{
const int LINK_PRIORITY = 0;
const int QUERY_PRIORITY = 1;
const int EPHEMERIS_UPDATE_PRIORITY = 2105;
const int LAST_PRIORITY = 999999;
}

// The failure type and subject fixed at construction go to the session, so a thrown error is
// attributed to this task's operation and file.
void FitnessSessionTask::ReportThrown(const std::string& what) { mSession->ReportThrown(mFailureType, mSubject, what); }

UpdateConnectionIfNeededTask::UpdateConnectionIfNeededTask(FitnessSession* session, const DeviceDetails& details)
    : FitnessSessionTask(session, LINK_PRIORITY, SessionError::CONNECT), mDetails(details)
{
}

void UpdateConnectionIfNeededTask::Run() { mSession->UpdateConnectionIfNeeded(mDetails); }

ConnectionRemovedTask::ConnectionRemovedTask(FitnessSession* session, const DeviceDetails& details)
    : FitnessSessionTask(session, LINK_PRIORITY, SessionError::DISCONNECTED), mDetails(details)
{
}

void ConnectionRemovedTask::Run() { mSession->ConnectionRemoved(mDetails); }

// Stopping the scheduler is all it does; it holds no session.
void ExitSchedulerTask::Run() { mScheduler->Stop(); }

GetDeviceInfoTask::GetDeviceInfoTask(FitnessSession* session)
    : FitnessSessionTask(session, QUERY_PRIORITY, SessionError::DEVICE_INFO)
{
}

void GetDeviceInfoTask::Run() { mSession->GetDeviceInfo(); }

ListFilesTask::ListFilesTask(FitnessSession* session)
    : FitnessSessionTask(session, QUERY_PRIORITY, SessionError::LIST_FILES)
{
}

void ListFilesTask::Run() { mSession->ListFiles(); }

// The seconds value is fixed when the task is made and passed unchanged when it runs.
SetTimeTask::SetTimeTask(FitnessSession* session, int utcSeconds)
    : FitnessSessionTask(session, QUERY_PRIORITY, SessionError::SET_TIME), mUtcSeconds(utcSeconds)
{
}

void SetTimeTask::Run() { mSession->SetTime(mUtcSeconds); }

CheckEphemerisTask::CheckEphemerisTask(FitnessSession* session)
    : FitnessSessionTask(session, QUERY_PRIORITY, SessionError::CHECK_EPHEMERIS)
{
}

void CheckEphemerisTask::Run() { mSession->CheckEphemeris(); }

// The request is kept by value, so the caller's SessionSettings may change after the task is
// queued.
GetSettingsTask::GetSettingsTask(FitnessSession* session, const SessionSettings& request)
    : FitnessSessionTask(session, QUERY_PRIORITY, SessionError::SETTINGS), mRequest(request)
{
}

void GetSettingsTask::Run() { mSession->GetSettings(mRequest); }

UpdateEphemerisTask::UpdateEphemerisTask(FitnessSession* session)
    : FitnessSessionTask(session, EPHEMERIS_UPDATE_PRIORITY, SessionError::UPDATE_EPHEMERIS)
{
}

void UpdateEphemerisTask::Run() { mSession->UpdateEphemeris(); }

RebootTask::RebootTask(FitnessSession* session) : FitnessSessionTask(session, LAST_PRIORITY, SessionError::REBOOT) {}

void RebootTask::Run() { mSession->Reboot(); }

FormatTask::FormatTask(FitnessSession* session) : FitnessSessionTask(session, LAST_PRIORITY, SessionError::FORMAT) {}

void FormatTask::Run() { mSession->Format(); }

// The id sets the priority and is also the subject of a reported failure.
ReadFileTask::ReadFileTask(FitnessSession* session, const std::string& fileId)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId), SessionError::READ_FILE, fileId), mFileId(fileId)
{
}

void ReadFileTask::Run() { mSession->ReadFile(mFileId); }

// The bytes stay in the task until it runs; copying a QByteArray shares its data implicitly.
WriteFileTask::WriteFileTask(FitnessSession* session, const std::string& fileId, const QByteArray& bytes)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId), SessionError::WRITE_FILE, fileId),
      mFileId(fileId),
      mBytes(bytes)
{
}

void WriteFileTask::Run() { mSession->WriteFile(mFileId, mBytes); }

DeleteFileTask::DeleteFileTask(FitnessSession* session, const std::string& fileId)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId), SessionError::DELETE_FILE, fileId), mFileId(fileId)
{
}

void DeleteFileTask::Run() { mSession->DeleteFile(mFileId); }

// The URL is passed to GetPriority and used as the failure subject in place of a file id, and
// failures are reported as PROD_UI.
RestRequestTask::RestRequestTask(FitnessSession* session, const std::string& url, const QByteArray& request)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(url), SessionError::PROD_UI, url),
      mUrl(url),
      mRequest(request)
{
}

void RestRequestTask::Run() { mSession->RestRequest(mUrl, mRequest); }
