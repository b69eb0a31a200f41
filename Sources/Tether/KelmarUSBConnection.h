#pragma once

#include "Tether/IWatchConnection.h"
#include "Tether/LastError.h"
#include "Tether/WatchConnectionFactory.h"

#include <functional>
#include <memory>
#include <string>

class IConnectionManager;
class IFileProgressCallback;
class IKelmarClient;
class ILogger;

// The link from one session to one watch: turns each session operation into the watch
// client's command sequence, under the watchdog, leaving every failure in the error record.
class KelmarUSBConnection : public IWatchConnection
{
public:
    // operationTimeoutMs above 0 replaces every operation's own time-out (tests).
    KelmarUSBConnection(const SessionID& id, IConnectionManager* watchdog, int debugLevel,
                        const std::string& systemTestDir, WatchConnectionFactory::HidOpener hidOpener,
                        int operationTimeoutMs = 0);
    ~KelmarUSBConnection() override;

    SessionID GetID() override;
    bool IsConnected() override;
    bool GetDeviceInfo(FitnessDeviceInfo& info) override;
    bool ListFiles(std::vector<WatchFile>& list) override;
    bool ReadFile(WatchFile& file, IFileProgressCallback* progress) override;
    bool WriteFile(WatchFile& file, bool verify, IFileProgressCallback* progress) override;
    bool DoDeleteFile(WatchFile& file) override;
    bool StatFile(WatchFile& file) override;
    bool GetTime(int& utcSeconds) override;
    bool SetTime(int utcSeconds) override;
    bool Format() override;
    bool Reboot() override;
    bool UpdateEphemeris(std::string& reply) override;
    bool GetEphemerisState(bool& missing) override;
    bool GetSettings(const SessionSettings& request, SessionSettings& answer) override;
    bool ProdUI(int kind, WatchFile& file, int waits) override;
    ConnectionError GetLastError(bool clear) override;
    void Timeout() override;

    // For tests only: replaces the waits between open rounds, retries and payload polls (in
    // ms); null brings back the real sleep.
    static void setSleepFunction(std::function<void(int)> sleep);

private:
    class WatchedOperation;

    KelmarUSBConnection(const KelmarUSBConnection&) = delete;
    KelmarUSBConnection& operator=(const KelmarUSBConnection&) = delete;

    bool createClient();
    bool initClient();
    bool deleteClient();

    // Sets the last command, runs it, and counts a sign of life when it succeeded; without a
    // client the command fails.
    template <typename Command>
    bool run(const wchar_t* lastCommand, Command command);
    // Records a failure with the HID library's text for the device, or else the client's
    // reason for refusing the last answer.
    void fail(const wchar_t* message);
    void fail(const std::wstring& message);
    int operationTimeout(int timeoutMs) const;
    // A command of an operation with this time-out waits so long for its answer, and no longer.
    void limitAnswerWaits(int timeoutMs);
    std::wstring hidErrorText();
    void stillAlive();
    void pauseTimer();
    void openUsbClient();
    bool askRecoverMode(unsigned int& mode);

    bool statSequence(WatchFile& file);
    bool deleteSequence(const WatchFile& file);
    bool readSequence(WatchFile& file, IFileProgressCallback* progress);
    bool statAndReadChunks(WatchFile& file, IFileProgressCallback* progress);
    bool readChunks(WatchFile& file, IFileProgressCallback* progress);
    // Closes the file on the watch while an exception is on its way out.
    void closeQuietly(unsigned int id);
    bool writeSequence(WatchFile& file, bool verify, IFileProgressCallback* progress);
    bool appendChunks(const WatchFile& file, IFileProgressCallback* progress);
    bool verifySequence(const WatchFile& file, IFileProgressCallback* progress);
    bool processGolfPayload(const WatchFile& file, bool verify, IFileProgressCallback* progress);

    SessionID mID;
    IKelmarClient* mClient = nullptr;
    HidDevice* mHidDevice = nullptr;  // closed after the client that uses it is deleted
    bool mCrcSupported = false;
    LastError mError;
    IConnectionManager* mWatchdog;
    ILogger* mLogger;
    std::string mSystemTestDir;
    WatchConnectionFactory::HidOpener mHidOpener;
    int mOperationTimeoutMs;
    // The time-out that the answer waits of the running operation follow.
    int mAnswerWaitBaseMs = 0;
};
