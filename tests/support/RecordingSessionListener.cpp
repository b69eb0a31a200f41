/*
 * Turns every session callback into a Report tagged with the callback's name and the reporting
 * thread, appends it under one mutex and wakes any waiters. The queries copy or count under the
 * same mutex. record calls the optional observer only after releasing the lock, so an observer may
 * call the queries without deadlocking. Each callback fills only the Report fields that apply to
 * it; the rest keep their defaults.
 */
#include "RecordingSessionListener.h"

#include <algorithm>
#include <iterator>
#include <chrono>

// Returns a copy, so the caller can inspect it while other threads keep reporting.
std::vector<RecordingSessionListener::Report> RecordingSessionListener::reports() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReports;
}

std::vector<RecordingSessionListener::Report> RecordingSessionListener::reports(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Matches keep their order of arrival.
    std::vector<Report> found;
    std::copy_if(mReports.begin(), mReports.end(), std::back_inserter(found),
                 [&kind](const Report& report) { return report.kind == kind; });
    return found;
}

std::vector<std::string> RecordingSessionListener::kinds() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> names;
    for (const Report& report : mReports)
        names.push_back(report.kind);
    return names;
}

// Counts through reports(kind), so each match is copied just to be counted.
std::size_t RecordingSessionListener::count(const std::string& kind) const { return reports(kind).size(); }

bool RecordingSessionListener::waitFor(const std::string& kind, std::size_t count, int milliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // With a predicate, wait_for checks it before sleeping, so reports already recorded count at
    // once. It checks again after every notify or spurious wake-up. A count of zero returns true
    // immediately; false means the count was not reached in time.
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        return static_cast<std::size_t>(std::count_if(mReports.begin(), mReports.end(),
                                                      [&kind](const Report& r) { return r.kind == kind; }))
            >= count;
    });
}

void RecordingSessionListener::setOnReport(std::function<void(const Report&)> onReport)
{
    // Guarded because record reads mOnReport from the reporting threads.
    std::lock_guard<std::mutex> lock(mMutex);
    mOnReport = std::move(onReport);
}

RecordingSessionListener::Report RecordingSessionListener::make(const char* kind, ISession* session)
{
    Report report;
    report.kind = kind;
    report.session = session;
    // Held as a QPointer, which becomes null once that QThread object is destroyed.
    report.thread = QThread::currentThread();
    return report;
}

void RecordingSessionListener::record(Report report)
{
    // Copied under the lock so that a concurrent setOnReport cannot swap the observer mid-call,
    // then called outside the lock.
    std::function<void(const Report&)> onReport;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReports.push_back(report);
        onReport = mOnReport;
        // Waiters wake, take the lock again once this scope releases it, and check their predicate
        // against the new report.
        mChanged.notify_all();
    }
    if (onReport)
        onReport(report);
}

void RecordingSessionListener::SessionConnected(ISession* session) { record(make("SessionConnected", session)); }

void RecordingSessionListener::SessionDisconnected(ISession* session) { record(make("SessionDisconnected", session)); }

void RecordingSessionListener::SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info)
{
    Report report = make("SessionDeviceInfo", session);
    report.info = info;
    record(report);
}

void RecordingSessionListener::SessionFilesListed(ISession* session, const std::vector<WatchFile>& files)
{
    Report report = make("SessionFilesListed", session);
    report.files = files;
    record(report);
}

void RecordingSessionListener::SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file)
{
    Report report = make("SessionFileRead", session);
    report.fileId = fileId;
    // A read stores the file's bytes in data and also the whole file as the only element of files.
    report.data = file.mData;
    report.files.push_back(file);
    record(report);
}

void RecordingSessionListener::SessionFileWritten(ISession* session, const std::string& fileId)
{
    Report report = make("SessionFileWritten", session);
    report.fileId = fileId;
    record(report);
}

void RecordingSessionListener::SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response)
{
    Report report = make("SessionRestResponse", session);
    // The URL goes into fileId, and the response body into data.
    report.fileId = url;
    report.data = response;
    record(report);
}

void RecordingSessionListener::SessionReadProgress(ISession* session, const std::string& fileId, unsigned done,
                                                   unsigned total)
{
    Report report = make("SessionReadProgress", session);
    report.fileId = fileId;
    // done and total are stored as reported, e.g. 3 and 10 for three of ten units.
    report.done = done;
    report.total = total;
    record(report);
}

void RecordingSessionListener::SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done,
                                                    unsigned total)
{
    Report report = make("SessionWriteProgress", session);
    report.fileId = fileId;
    report.done = done;
    report.total = total;
    record(report);
}

void RecordingSessionListener::SessionFileDeleted(ISession* session, const std::string& fileId)
{
    Report report = make("SessionFileDeleted", session);
    report.fileId = fileId;
    record(report);
}

void RecordingSessionListener::SessionEphemerisUpdate(ISession* session, EphemerisState state)
{
    Report report = make("SessionEphemerisUpdate", session);
    // The state is kept in the int field; -1 stays the default for every other kind.
    report.state = state;
    record(report);
}

void RecordingSessionListener::SessionGotSettings(ISession* session, const SessionSettings& settings)
{
    Report report = make("SessionGotSettings", session);
    report.settings = settings;
    record(report);
}

void RecordingSessionListener::SessionFormatted(ISession* session) { record(make("SessionFormatted", session)); }

void RecordingSessionListener::SessionErrorOccurred(ISession* session, int type, const std::wstring& text,
                                                    const std::string& fileId)
{
    Report report = make("SessionErrorOccurred", session);
    report.type = type;
    report.text = text;
    report.fileId = fileId;
    record(report);
}

void RecordingSessionListener::SessionDeleted(ISession* session) { record(make("SessionDeleted", session)); }
