#include "Tether/FitnessSession.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/IKelmarClient.h"
#include "Tether/ISessionListener.h"
#include "Tether/IWatchConnection.h"
#include "Tether/ProgressCallback.h"
#include "Tether/WatchConnectionFactory.h"
#include "Tether/WatchFile.h"

#include "TarrowBase/Logger.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace
{
// SessionError type codes.
const int ERROR_TIMEOUT = 1;
const int ERROR_CONNECT = 2;
const int ERROR_DISCONNECTED = 3;
const int ERROR_READ = 4;
const int ERROR_WRITE = 5;
const int ERROR_DELETE = 6;
const int ERROR_UPDATE_EPHEMERIS = 7;
const int ERROR_CHECK_EPHEMERIS = 8;
const int ERROR_FORMAT = 9;
const int ERROR_DEVICE_INFO = 10;
const int ERROR_LIST_FILES = 11;
const int ERROR_REBOOT = 12;
const int ERROR_SET_TIME = 13;
const int ERROR_SETTINGS = 14;
const int ERROR_FILE_ID = 15;
const int ERROR_PROD_UI = 16;

// The watch processes a REST request after being prodded; it gets up to 30 one-second waits.
const int REST_PROD_WAITS = 30;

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

FitnessSession::~FitnessSession() { delete mConnection.exchange(nullptr); }

IWatchConnection* FitnessSession::connected(const wchar_t* text, const std::string& fileId)
{
    IWatchConnection* connection = mConnection;
    if (!connection)
        reportError(ERROR_DISCONNECTED, text, fileId);
    return connection;
}

void FitnessSession::reportError(int type, std::wstring text, const std::string& fileId)
{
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
    if (mListener)
        mListener->SessionErrorOccurred(this, type, text, fileId);
}

void FitnessSession::TimedOut()
{
    // Called from the watchdog's slot: nothing may escape into Qt.
    try
    {
        reportError(ERROR_TIMEOUT, std::wstring(), std::string());
        if (IWatchConnection* connection = mConnection)
            connection->Timeout();
    }
    catch (const std::exception& e)
    {
        Logger::LogError(ERROR_TIMEOUT, "FitnessSession::TimedOut", QString::fromLocal8Bit(e.what()));
    }
    catch (...)
    {
        Logger::LogError(ERROR_TIMEOUT, "FitnessSession::TimedOut", QStringLiteral("Unknown exception"));
    }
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
    delete this;
}

void FitnessSession::ConnectionRemoved(const DeviceDetails&)
{
    IWatchConnection* connection = mConnection.exchange(nullptr);
    if (!connection)
        return;
    delete connection;
    if (mListener)
        mListener->SessionDisconnected(this);
}

void FitnessSession::UpdateConnectionIfNeeded(const DeviceDetails& details)
{
    if (mConnection)
        return;
    IWatchConnection* connection = mConnections ? mConnections->create(details, this) : nullptr;
    if (!connection)
    {
        // The factory refuses devices that are no watch or must not be opened.
        if (mListener)
            mListener->SessionErrorOccurred(this, ERROR_CONNECT, L"No connection for this device", std::string());
        return;
    }
    mConnection = connection;
    if (connection->IsConnected())
    {
        if (mListener)
            mListener->SessionConnected(this);
        return;
    }
    const std::wstring text = connection->GetLastError(false).mMessage + L" " + connection->GetLastError(false).mHidError;
    mConnection = nullptr;
    delete connection;
    if (mListener)
        mListener->SessionErrorOccurred(this, ERROR_CONNECT, text, std::string());
}

void FitnessSession::GetDeviceInfo()
{
    IWatchConnection* connection = connected(L"GetDeviceInfo to disconnected session", std::string());
    if (!connection)
        return;
    FitnessDeviceInfo info(mID.getUniqueWString());
    if (!connection->GetDeviceInfo(info))
    {
        reportError(ERROR_DEVICE_INFO, std::wstring(), std::string());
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
        reportError(ERROR_LIST_FILES, std::wstring(), std::string());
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
        done = operation(*connection, FitnessFileInfo::TextToId(fileId));
    }
    catch (const std::domain_error&)
    {
        reportError(ERROR_FILE_ID, badIdText, fileId);
        return false;
    }
    if (!done)
        reportError(failureType, std::wstring(), fileId);
    return done;
}

void FitnessSession::ReadFile(const std::string& fileId)
{
    WatchFile file;
    const bool done = runFileOperation(
        L"ReadFile from disconnected session", L"ReadFile failed to convert fileID to file number", ERROR_READ, fileId,
        [&](IWatchConnection& connection, unsigned int number) {
            file.mNumber = number;
            ProgressCallback progress(mListener, this, fileId);
            return connection.ReadFile(file, &progress);
        });
    if (done && mListener)
        mListener->SessionFileRead(this, fileId, file);
}

void FitnessSession::WriteFile(const std::string& fileId, const QByteArray& bytes)
{
    const bool done = runFileOperation(
        L"WriteFile to disconnected session", L"WriteFile failed to convert fileID to file number", ERROR_WRITE,
        fileId, [&](IWatchConnection& connection, unsigned int number) {
            WatchFile file;
            file.mNumber = number;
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
        L"DeleteFile to disconnected session", L"DeleteFile failed to convert fileID to file number", ERROR_DELETE,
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
    Failure failure;
    try
    {
        WatchFile requestFile;
        requestFile.mNumber = FitnessFileInfo::REST_REQ_FILE_ID;
        requestFile.mSize = static_cast<unsigned int>(request.size());
        requestFile.mData = request;
        response.mNumber = FitnessFileInfo::REST_RESP_FILE_ID;
        ProgressCallback progress(mListener, this, url);

        if (!connection->WriteFile(requestFile, true, &progress))
            failure = {ERROR_WRITE, L"Write REST"};
        else if (!connection->ProdUI(UiProd::KIND_REST, requestFile, REST_PROD_WAITS))
            failure = {ERROR_PROD_UI, L"REST prodUI"};
        else if (!connection->ReadFile(response, &progress))
            failure = {ERROR_READ, L"Read REST"};
        else if (!connection->DoDeleteFile(response))
            failure = {ERROR_DELETE, L"Delete REST"};
    }
    catch (const std::domain_error&)
    {
        failure = {ERROR_FILE_ID, L"RestRequest failed"};
    }
    if (failure.failed())
    {
        reportError(failure.type, failure.text, url);
        return;
    }
    if (mListener)
        mListener->SessionRestResponse(this, url, response.mData);
}

void FitnessSession::SetTime(int utcSeconds)
{
    IWatchConnection* connection = connected(L"SetTime to disconnected session", std::string());
    if (connection && !connection->SetTime(utcSeconds))
        reportError(ERROR_SET_TIME, std::wstring(), std::string());
}

void FitnessSession::Reboot()
{
    IWatchConnection* connection = connected(L"Reboot to disconnected session", std::string());
    if (connection && !connection->Reboot())
        reportError(ERROR_REBOOT, std::wstring(), std::string());
}

void FitnessSession::Format()
{
    IWatchConnection* connection = connected(L"Format to disconnected session", std::string());
    if (!connection)
        return;
    if (!connection->Format())
    {
        reportError(ERROR_FORMAT, std::wstring(), std::string());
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
        reportError(ERROR_UPDATE_EPHEMERIS, std::wstring(), std::string());
        return;
    }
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
        reportError(ERROR_CHECK_EPHEMERIS, std::wstring(), std::string());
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
    SessionSettings answer;
    if (!connection->GetSettings(request, answer))
    {
        reportError(ERROR_SETTINGS, std::wstring(), std::string());
        return;
    }
    if (mListener)
        mListener->SessionGotSettings(this, answer);
}
