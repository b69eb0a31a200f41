#include "Tether/SessionTasks.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/FitnessSession.h"
#include "Tether/FitnessTaskScheduler.h"

namespace
{
const int LINK_PRIORITY = 0;
const int QUERY_PRIORITY = 1;
const int EPHEMERIS_UPDATE_PRIORITY = 2105;
const int LAST_PRIORITY = 999999;
}

UpdateConnectionIfNeededTask::UpdateConnectionIfNeededTask(FitnessSession* session, const DeviceDetails& details)
    : FitnessSessionTask(session, LINK_PRIORITY), mDetails(details)
{
}

void UpdateConnectionIfNeededTask::Run() { mSession->UpdateConnectionIfNeeded(mDetails); }

ConnectionRemovedTask::ConnectionRemovedTask(FitnessSession* session, const DeviceDetails& details)
    : FitnessSessionTask(session, LINK_PRIORITY), mDetails(details)
{
}

void ConnectionRemovedTask::Run() { mSession->ConnectionRemoved(mDetails); }

void ExitSchedulerTask::Run() { mScheduler->Stop(); }

GetDeviceInfoTask::GetDeviceInfoTask(FitnessSession* session) : FitnessSessionTask(session, QUERY_PRIORITY) {}

void GetDeviceInfoTask::Run() { mSession->GetDeviceInfo(); }

ListFilesTask::ListFilesTask(FitnessSession* session) : FitnessSessionTask(session, QUERY_PRIORITY) {}

void ListFilesTask::Run() { mSession->ListFiles(); }

SetTimeTask::SetTimeTask(FitnessSession* session, int utcSeconds)
    : FitnessSessionTask(session, QUERY_PRIORITY), mUtcSeconds(utcSeconds)
{
}

void SetTimeTask::Run() { mSession->SetTime(mUtcSeconds); }

CheckEphemerisTask::CheckEphemerisTask(FitnessSession* session) : FitnessSessionTask(session, QUERY_PRIORITY) {}

void CheckEphemerisTask::Run() { mSession->CheckEphemeris(); }

GetSettingsTask::GetSettingsTask(FitnessSession* session, const SessionSettings& request)
    : FitnessSessionTask(session, QUERY_PRIORITY), mRequest(request)
{
}

void GetSettingsTask::Run() { mSession->GetSettings(mRequest); }

UpdateEphemerisTask::UpdateEphemerisTask(FitnessSession* session)
    : FitnessSessionTask(session, EPHEMERIS_UPDATE_PRIORITY)
{
}

void UpdateEphemerisTask::Run() { mSession->UpdateEphemeris(); }

RebootTask::RebootTask(FitnessSession* session) : FitnessSessionTask(session, LAST_PRIORITY) {}

void RebootTask::Run() { mSession->Reboot(); }

FormatTask::FormatTask(FitnessSession* session) : FitnessSessionTask(session, LAST_PRIORITY) {}

void FormatTask::Run() { mSession->Format(); }

ReadFileTask::ReadFileTask(FitnessSession* session, const std::string& fileId)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId)), mFileId(fileId)
{
}

void ReadFileTask::Run() { mSession->ReadFile(mFileId); }

WriteFileTask::WriteFileTask(FitnessSession* session, const std::string& fileId, const QByteArray& bytes)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId)), mFileId(fileId), mBytes(bytes)
{
}

void WriteFileTask::Run() { mSession->WriteFile(mFileId, mBytes); }

DeleteFileTask::DeleteFileTask(FitnessSession* session, const std::string& fileId)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(fileId)), mFileId(fileId)
{
}

void DeleteFileTask::Run() { mSession->DeleteFile(mFileId); }

RestRequestTask::RestRequestTask(FitnessSession* session, const std::string& url, const QByteArray& request)
    : FitnessSessionTask(session, FitnessFileInfo::GetPriority(url)), mUrl(url), mRequest(request)
{
}

void RestRequestTask::Run() { mSession->RestRequest(mUrl, mRequest); }
