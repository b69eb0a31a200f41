/*
 * A listener double for watch sessions. Each callback becomes one Report appended in order of
 * arrival. Tests read copies of the reports, count them by kind, or block in waitFor until enough
 * reports of a kind have arrived. One mutex guards both the list and the observer, and a condition
 * variable announces each new report to waiters.
 */
#pragma once

#include "Tether/ISessionListener.h"

#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Records every report of a watch session, from whichever thread it comes. Thread-safe; every
// wait is bounded.
class RecordingSessionListener : public ISessionListener
{
public:
    // One record per callback, with only that callback's fields set: a SessionReadProgress report
    // fills fileId, done and total and leaves data empty.
    struct Report
    {
        std::string kind;  // the callback's name, e.g. "SessionErrorOccurred"
        // Stored as given and only compared; the recorder never dereferences it.
        ISession* session = nullptr;
        int type = 0;       // SessionErrorOccurred
        std::wstring text;  // SessionErrorOccurred
        std::string fileId;  // the file id or URL of the callbacks that have one
        QByteArray data;     // SessionFileRead, SessionRestResponse
        // Set only by the read and write progress callbacks.
        unsigned done = 0;
        unsigned total = 0;
        // -1 marks a report that is not an ephemeris update.
        int state = -1;  // SessionEphemerisUpdate
        // The listed files for SessionFilesListed, or the single file read for SessionFileRead.
        std::vector<WatchFile> files;
        FitnessDeviceInfo info;
        SessionSettings settings;
        QPointer<QThread> thread;  // the thread that reported
    };

    std::vector<Report> reports() const;
    std::vector<Report> reports(const std::string& kind) const;
    std::vector<std::string> kinds() const;
    std::size_t count(const std::string& kind) const;
    // Counts every report of the kind recorded so far, not only the ones that arrive during the
    // wait.
    bool waitFor(const std::string& kind, std::size_t count, int milliseconds) const;
    // Runs on the reporting thread after each report was recorded.
    void setOnReport(std::function<void(const Report&)> onReport);

    void SessionConnected(ISession* session) override;
    void SessionDisconnected(ISession* session) override;
    void SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info) override;
    void SessionFilesListed(ISession* session, const std::vector<WatchFile>& files) override;
    void SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file) override;
    void SessionFileWritten(ISession* session, const std::string& fileId) override;
    void SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response) override;
    void SessionReadProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionFileDeleted(ISession* session, const std::string& fileId) override;
    void SessionEphemerisUpdate(ISession* session, EphemerisState state) override;
    void SessionGotSettings(ISession* session, const SessionSettings& settings) override;
    void SessionFormatted(ISession* session) override;
    void SessionErrorOccurred(ISession* session, int type, const std::wstring& text, const std::string& fileId) override;
    void SessionDeleted(ISession* session) override;

private:
    static Report make(const char* kind, ISession* session);
    void record(Report report);

    // Mutable so that the const queries and the const waitFor can lock and wait.
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<Report> mReports;
    std::function<void(const Report&)> mOnReport;
};
