#pragma once

#include "Tether/ISessionTask.h"
#include "Tether/SessionSettings.h"

#include "Portwatch/DeviceDetails.h"

#include <QByteArray>

#include <string>

class FitnessSession;
class FitnessTaskScheduler;

// The tasks of a watch session: each keeps copies of its request's arguments and calls the
// executing session's operation of the same name. Opening and closing the link come first,
// short queries next, file transfers by their file's priority, and reboot and format last.

// A task on the executing session with a fixed priority.
class FitnessSessionTask : public ISessionTask
{
public:
    int GetPriority() const override { return mPriority; }
    // Reported as a failure of the task's operation, with its file id or URL.
    void ReportThrown(const std::string& what) override;

protected:
    FitnessSessionTask(FitnessSession* session, int priority, int failureType, const std::string& subject = {})
        : mSession(session), mPriority(priority), mFailureType(failureType), mSubject(subject)
    {
    }

    FitnessSession* mSession;

private:
    int mPriority;
    int mFailureType;
    std::string mSubject;
};

class UpdateConnectionIfNeededTask : public FitnessSessionTask
{
public:
    UpdateConnectionIfNeededTask(FitnessSession* session, const DeviceDetails& details);
    void Run() override;

private:
    DeviceDetails mDetails;
};

class ConnectionRemovedTask : public FitnessSessionTask
{
public:
    ConnectionRemovedTask(FitnessSession* session, const DeviceDetails& details);
    void Run() override;

private:
    DeviceDetails mDetails;
};

// Stops the scheduler's loop once it is taken.
class ExitSchedulerTask : public ISessionTask
{
public:
    explicit ExitSchedulerTask(FitnessTaskScheduler* scheduler) : mScheduler(scheduler) {}
    int GetPriority() const override { return 0; }
    void Run() override;

private:
    FitnessTaskScheduler* mScheduler;
};

class GetDeviceInfoTask : public FitnessSessionTask
{
public:
    explicit GetDeviceInfoTask(FitnessSession* session);
    void Run() override;
};

class ListFilesTask : public FitnessSessionTask
{
public:
    explicit ListFilesTask(FitnessSession* session);
    void Run() override;
};

class SetTimeTask : public FitnessSessionTask
{
public:
    SetTimeTask(FitnessSession* session, int utcSeconds);
    void Run() override;

private:
    int mUtcSeconds;
};

class CheckEphemerisTask : public FitnessSessionTask
{
public:
    explicit CheckEphemerisTask(FitnessSession* session);
    void Run() override;
};

class GetSettingsTask : public FitnessSessionTask
{
public:
    GetSettingsTask(FitnessSession* session, const SessionSettings& request);
    void Run() override;

private:
    SessionSettings mRequest;
};

class UpdateEphemerisTask : public FitnessSessionTask
{
public:
    explicit UpdateEphemerisTask(FitnessSession* session);
    void Run() override;
};

class RebootTask : public FitnessSessionTask
{
public:
    explicit RebootTask(FitnessSession* session);
    void Run() override;
};

class FormatTask : public FitnessSessionTask
{
public:
    explicit FormatTask(FitnessSession* session);
    void Run() override;
};

class ReadFileTask : public FitnessSessionTask
{
public:
    ReadFileTask(FitnessSession* session, const std::string& fileId);
    void Run() override;

private:
    std::string mFileId;
};

class WriteFileTask : public FitnessSessionTask
{
public:
    WriteFileTask(FitnessSession* session, const std::string& fileId, const QByteArray& bytes);
    void Run() override;

private:
    std::string mFileId;
    QByteArray mBytes;
};

class DeleteFileTask : public FitnessSessionTask
{
public:
    DeleteFileTask(FitnessSession* session, const std::string& fileId);
    void Run() override;

private:
    std::string mFileId;
};

// A URL is no hexadecimal number, so a REST request takes the lowest priority.
class RestRequestTask : public FitnessSessionTask
{
public:
    RestRequestTask(FitnessSession* session, const std::string& url, const QByteArray& request);
    void Run() override;

private:
    std::string mUrl;
    QByteArray mRequest;
};
