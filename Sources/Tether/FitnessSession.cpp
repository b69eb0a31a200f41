/*
 * Runs the watch commands of one session over a single connection held in an atomic pointer, and
 * turns each outcome into a listener callback. Each command first fetches the connection through
 * connected, which reports DISCONNECTED when there is none. Failures go through reportError, which
 * builds the text from the connection's last error when none is given. File commands share
 * runFileOperation for id parsing and error typing. The connection is made when a device arrives
 * and deleted on removal or destruction, and Destroy deletes the session itself.
 */
#include "Tether/FitnessSession.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/IKelmarClient.h"
#include "Tether/ISessionListener.h"
#include "Tether/IWatchConnection.h"
#include "Tether/ProgressCallback.h"
#include "Tether/SessionError.h"
#include "Tether/WatchConnectionFactory.h"
#include "Tether/WatchFile.h"

#include "TarrowBase/Logger.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace
{
// The watch processes a REST request after being prodded; it gets up to 30 one-second waits.
const int REST_PROD_WAITS = 30;

// Records the failing step of a multi-step exchange; a type of 0 means no step failed.
struct Failure
{
    int type = 0;
    std::wstring text;
    bool failed() const { return type != 0; }
};
}

FitnessSession::FitnessSession(const SessionID& id, ISessionListener* listener, WatchConnectionFactory* connections)
    : mID(id), mListener(listener), mConnections(connections)
{
}

// exchange hands the pointer to just one of the destructor, Destroy and ConnectionRemoved,
// whichever runs first; the others get null, and deleting null does nothing.
FitnessSession::~FitnessSession() { delete mConnection.exchange(nullptr); }

IWatchConnection* FitnessSession::connected(const wchar_t* text, const std::string& fileId)
{
    // The atomic is read once, so the caller works with one pointer even if mConnection changes
    // later.
    IWatchConnection* connection = mConnection;
    if (!connection)
        reportError(SessionError::DISCONNECTED, text, fileId);
    return connection;
}

void FitnessSession::reportError(int type, std::wstring text, const std::string& fileId)
{
    // When no text is given, the connection's last error is used instead: its message, HID error
    // and last command joined by spaces.
    if (text.empty())
    {
        if (IWatchConnection* connection = mConnection)
        {
            const ConnectionError error = connection->GetLastError(true);
            text = error.mMessage + L" " + error.mHidError + L" " + error.mLastCommand;
        }
        else
        {
            text = L"No last command (no connection)";
        }
    }
    // A session without a listener drops its errors without any trace.
    if (mListener)
        mListener->SessionErrorOccurred(this, type, text, fileId);
}

void FitnessSession::TimedOut()
{
    // Called from the watchdog's slot: nothing may escape into Qt.
    try
    {
        // The timeout is reported before the connection is told, so the listener hears of it even
        // if Timeout throws.
        reportError(SessionError::TIMEOUT, std::wstring(), std::string());
        if (IWatchConnection* connection = mConnection)
            connection->Timeout();
    }
    catch (const std::exception& e)
    {
        Logger::LogError(SessionError::TIMEOUT, "FitnessSession::TimedOut", QString::fromLocal8Bit(e.what()));
    }
    catch (...)
    {
        Logger::LogError(SessionError::TIMEOUT, "FitnessSession::TimedOut", QStringLiteral("Unknown exception"));
    }
}

void FitnessSession::ReportThrown(int type, const std::string& subject, const std::string& what)
{
    // Each byte of what becomes one wide character with the same value.
    std::wstring text = L"Stopped by an exception: ";
    for (const char c : what)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    reportError(type, text, subject);
}

void FitnessSession::Destroy()
{
    // The link closes before the deletion is reported: once the manager has heard of it, it may
    // free the connection factory and the watchdog thread that the connection releases into.
    delete mConnection.exchange(nullptr);
    try
    {
        if (mListener)
            mListener->SessionDeleted(this);
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, "FitnessSession::Destroy", QString::fromLocal8Bit(e.what()));
    }
    catch (...)
    {
        Logger::LogError(0, "FitnessSession::Destroy", QStringLiteral("Unknown exception"));
    }
    // After this line the object must not be touched, and the session must have been allocated
    // with new.
    delete this;
}

void FitnessSession::ConnectionRemoved(const DeviceDetails&)
{
    IWatchConnection* connection = mConnection.exchange(nullptr);
    // A removal with no connection held sends nothing, so a second removal or one before
    // connecting sends no SessionDisconnected.
    if (!connection)
        return;
    delete connection;
    if (mListener)
        mListener->SessionDisconnected(this);
}

void FitnessSession::UpdateConnectionIfNeeded(const DeviceDetails& details)
{
    // A session that already has a connection keeps it; only a session without one asks the
    // factory.
    if (mConnection)
        return;
    IWatchConnection* connection = mConnections ? mConnections->create(details, this) : nullptr;
    if (!connection)
    {
        // The factory refuses devices that are no watch or must not be opened.
        if (mListener)
            mListener->SessionErrorOccurred(this, SessionError::CONNECT, L"No connection for this device", std::string());
        return;
    }
    mConnection = connection;
    if (connection->IsConnected())
    {
        if (mListener)
            mListener->SessionConnected(this);
        return;
    }
    // The error text is taken while the connection still exists. The member is reset before the
    // delete, so a later read of mConnection sees null rather than the freed object.
    const std::wstring text = connection->GetLastError(false).mMessage + L" " + connection->GetLastError(false).mHidError;
    mConnection = nullptr;
    delete connection;
    if (mListener)
        mListener->SessionErrorOccurred(this, SessionError::CONNECT, text, std::string());
}

void FitnessSession::GetDeviceInfo()
{
    IWatchConnection* connection = connected(L"GetDeviceInfo to disconnected session", std::string());
    if (!connection)
        return;
    // The info starts with this session's MUID and the current time as its connect time;
    // GetDeviceInfo fills in the rest.
    FitnessDeviceInfo info(mID.getUniqueWString());
    if (!connection->GetDeviceInfo(info))
    {
        reportError(SessionError::DEVICE_INFO, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionDeviceInfo(this, info);
}

void FitnessSession::ListFiles()
{
    IWatchConnection* connection = connected(L"ListFiles to disconnected session", std::string());
    if (!connection)
        return;
    std::vector<WatchFile> files;
    if (!connection->ListFiles(files))
    {
        reportError(SessionError::LIST_FILES, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionFilesListed(this, files);
}

// A file id that does not read as a number (or any std::domain_error while the operation runs)
// is reported as such; any other failure as the operation's failure type.
template <typename Operation>
bool FitnessSession::runFileOperation(const wchar_t* disconnectedText, const wchar_t* badIdText, int failureType,
                                      const std::string& fileId, Operation operation)
{
    IWatchConnection* connection = connected(disconnectedText, fileId);
    if (!connection)
        return false;
    bool done = false;
    try
    {
        // The id is parsed before the operation runs, so "0xZZ" throws domain_error and is
        // reported as FILE_ID with badIdText, and the watch is never called. A domain_error thrown
        // inside the operation takes the same path.
        done = operation(*connection, FitnessFileInfo::TextToId(fileId));
    }
    catch (const std::domain_error&)
    {
        reportError(SessionError::FILE_ID, badIdText, fileId);
        return false;
    }
    // A plain false reports failureType with empty text, so the connection's last error supplies
    // the message.
    if (!done)
        reportError(failureType, std::wstring(), fileId);
    return done;
}

void FitnessSession::ReadFile(const std::string& fileId)
{
    // The file is declared outside the lambda so that its data is still there for SessionFileRead.
    WatchFile file;
    const bool done = runFileOperation(
        L"ReadFile from disconnected session", L"ReadFile failed to convert fileID to file number",
        SessionError::READ_FILE, fileId,
        [&](IWatchConnection& connection, unsigned int number) {
            file.mNumber = number;
            // Progress goes to the listener under this file id for the length of the transfer.
            ProgressCallback progress(mListener, this, fileId);
            return connection.ReadFile(file, &progress);
        });
    if (done && mListener)
        mListener->SessionFileRead(this, fileId, file);
}

void FitnessSession::WriteFile(const std::string& fileId, const QByteArray& bytes)
{
    const bool done = runFileOperation(
        L"WriteFile to disconnected session", L"WriteFile failed to convert fileID to file number", SessionError::WRITE_FILE,
        fileId, [&](IWatchConnection& connection, unsigned int number) {
            WatchFile file;
            file.mNumber = number;
            // The size comes from the byte array, cast to unsigned int.
            file.mSize = static_cast<unsigned int>(bytes.size());
            file.mData = bytes;
            ProgressCallback progress(mListener, this, fileId);
            return connection.WriteFile(file, true, &progress);
        });
    if (done && mListener)
        mListener->SessionFileWritten(this, fileId);
}

void FitnessSession::DeleteFile(const std::string& fileId)
{
    const bool done = runFileOperation(
        L"DeleteFile to disconnected session", L"DeleteFile failed to convert fileID to file number", SessionError::DELETE_FILE,
        fileId, [&](IWatchConnection& connection, unsigned int number) {
            WatchFile file;
            file.mNumber = number;
            return connection.DoDeleteFile(file);
        });
    if (done && mListener)
        mListener->SessionFileDeleted(this, fileId);
}

void FitnessSession::RestRequest(const std::string& url, const QByteArray& request)
{
    IWatchConnection* connection = connected(L"RestRequest to disconnected session", url);
    if (!connection)
        return;
    WatchFile response;
    // The else-if chain stops at the first failing step, so later steps never run; Failure keeps
    // that step's type and text.
    Failure failure;
    try
    {
        WatchFile requestFile;
        requestFile.mNumber = FitnessFileInfo::REST_REQ_FILE_ID;
        requestFile.mSize = static_cast<unsigned int>(request.size());
        requestFile.mData = request;
        response.mNumber = FitnessFileInfo::REST_RESP_FILE_ID;
        ProgressCallback progress(mListener, this, url);

        // The exchange writes the request, prods the watch to handle it within REST_PROD_WAITS
        // waits, reads the response and then deletes the response file. For example, a failed read
        // reports READ_FILE with "Read REST" and skips the delete.
        if (!connection->WriteFile(requestFile, true, &progress))
            failure = {SessionError::WRITE_FILE, L"Write REST"};
        else if (!connection->ProdUI(UiProd::KIND_REST, requestFile, REST_PROD_WAITS))
            failure = {SessionError::PROD_UI, L"REST prodUI"};
        else if (!connection->ReadFile(response, &progress))
            failure = {SessionError::READ_FILE, L"Read REST"};
        else if (!connection->DoDeleteFile(response))
            failure = {SessionError::DELETE_FILE, L"Delete REST"};
    }
    catch (const std::domain_error&)
    {
        // A domain_error from any step is reported as FILE_ID under the URL.
        failure = {SessionError::FILE_ID, L"RestRequest failed"};
    }
    if (failure.failed())
    {
        // Explicit text is given, so the connection's last error is not added.
        reportError(failure.type, failure.text, url);
        return;
    }
    if (mListener)
        mListener->SessionRestResponse(this, url, response.mData);
}

void FitnessSession::SetTime(int utcSeconds)
{
    IWatchConnection* connection = connected(L"SetTime to disconnected session", std::string());
    // A missing connection has already been reported by connected, so only a failed call reports
    // SET_TIME.
    if (connection && !connection->SetTime(utcSeconds))
        reportError(SessionError::SET_TIME, std::wstring(), std::string());
}

void FitnessSession::Reboot()
{
    IWatchConnection* connection = connected(L"Reboot to disconnected session", std::string());
    if (connection && !connection->Reboot())
        reportError(SessionError::REBOOT, std::wstring(), std::string());
}

void FitnessSession::Format()
{
    IWatchConnection* connection = connected(L"Format to disconnected session", std::string());
    if (!connection)
        return;
    if (!connection->Format())
    {
        reportError(SessionError::FORMAT, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionFormatted(this);
}

void FitnessSession::UpdateEphemeris()
{
    IWatchConnection* connection = connected(L"UpdateEphemeris to disconnected session", std::string());
    if (!connection)
        return;
    std::string reply;
    if (!connection->UpdateEphemeris(reply))
    {
        reportError(SessionError::UPDATE_EPHEMERIS, std::wstring(), std::string());
        return;
    }
    // Success only means an update was started: the listener gets EphemerisUpdateStarted and the
    // reply text is not passed on.
    if (mListener)
        mListener->SessionEphemerisUpdate(this, ISessionListener::EphemerisUpdateStarted);
}

void FitnessSession::CheckEphemeris()
{
    IWatchConnection* connection = connected(L"CheckEphemeris to disconnected session", std::string());
    if (!connection)
        return;
    bool missing = false;
    if (!connection->GetEphemerisState(missing))
    {
        reportError(SessionError::CHECK_EPHEMERIS, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionEphemerisUpdate(this, missing ? ISessionListener::EphemerisPending
                                                        : ISessionListener::EphemerisReady);
}

void FitnessSession::GetSettings(const SessionSettings& request)
{
    IWatchConnection* connection = connected(L"GetBatteryLevel to disconnected session", std::string());
    if (!connection)
        return;
    // The request says what to fetch; the answer starts default-built and the connection fills it
    // in.
    SessionSettings answer;
    if (!connection->GetSettings(request, answer))
    {
        reportError(SessionError::SETTINGS, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionGotSettings(this, answer);
}
