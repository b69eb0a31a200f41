#pragma once

#include "Tether/ConnectionError.h"
#include "Tether/IWatchConnection.h"
#include "Tether/SessionSettings.h"
#include "Tether/WatchConnectionFactory.h"

#include <QByteArray>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Script and record of fake watch connections, shared by the test and the connections: a
// session owns and deletes its connection, and the test still looks afterwards. Operations are
// named as in IWatchConnection ("ReadFile", "ProdUI", ...). Thread-safe.
class FakeConnectionControl
{
public:
    // How long a blocked call waits for release() at most, so that no test can hang.
    static constexpr int BLOCK_LIMIT_MS = 10000;

    // --- Script.
    // What IsConnected answers (true at first).
    void setConnected(bool connected);
    // Every later call of the operation fails and leaves this error record.
    void failOn(const std::string& operation, const ConnectionError& error);
    void succeedOn(const std::string& operation);
    // Every later call of the operation throws std::domain_error, or std::bad_alloc when the
    // watch is to run the program out of memory.
    void throwOn(const std::string& operation, bool outOfMemory = false);
    // The next call of the operation blocks (after being recorded) until release().
    void blockNext(const std::string& operation);
    // Lets a blocked call go on, and any call that blocks later.
    void release();
    bool waitUntilBlocked(int milliseconds) const;
    void setLastError(const ConnectionError& error);
    // The watch's files: ReadFile answers them, WriteFile and DoDeleteFile change them.
    void putFile(unsigned int id, const QByteArray& data);
    bool hasFile(unsigned int id) const;
    QByteArray file(unsigned int id) const;
    void setEphemerisMissing(bool missing);
    void setSettingsAnswer(const SessionSettings& answer);

    // --- Record.
    // One entry per operation, e.g. "ReadFile 0x00910000", "WriteFile 0x00890000 verify",
    // "ProdUI 1 0x00890000 30", "SetTime 1500000000"; GetID, IsConnected and GetLastError are
    // not recorded.
    std::vector<std::string> calls() const;
    bool waitForCalls(std::size_t count, int milliseconds) const;
    // The record as it is now (GetLastError(true) clears message and HID text).
    ConnectionError lastError() const;
    int created() const;
    int destroyed() const;
    bool waitForDestroyed(int count, int milliseconds) const;

private:
    friend class FakeWatchConnection;

    // Records the call, applies throwOn and blockNext; false when failOn makes it fail.
    bool enter(const std::string& operation, const std::string& entry);
    void connectionCreated();
    void connectionDestroyed();

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mConnected = true;
    std::map<std::string, ConnectionError> mFailures;
    std::map<std::string, bool> mThrowing;
    std::string mBlockNext;
    bool mBlocked = false;
    bool mReleased = false;
    ConnectionError mError;
    std::map<unsigned int, QByteArray> mFiles;
    bool mEphemerisMissing = false;
    SessionSettings mSettingsAnswer;
    std::vector<std::string> mCalls;
    int mCreated = 0;
    int mDestroyed = 0;
};

// A watch connection that plays its control's script.
class FakeWatchConnection : public IWatchConnection
{
public:
    FakeWatchConnection(const SessionID& id, std::shared_ptr<FakeConnectionControl> control);
    ~FakeWatchConnection() override;

    SessionID GetID() override { return mID; }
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
    // Leaves the time-out message, as a real connection does.
    void Timeout() override;

private:
    SessionID mID;
    std::shared_ptr<FakeConnectionControl> mControl;
};

// Hands out fake connections in place of watch connections.
class FakeConnectionFactory : public WatchConnectionFactory
{
public:
    explicit FakeConnectionFactory(
        std::shared_ptr<FakeConnectionControl> control = std::make_shared<FakeConnectionControl>());

    // Null while refusing, as for a device that is no watch.
    IWatchConnection* create(const DeviceDetails& details, IConnectionManager::ITimeoutCallback* callback) override;

    void setRefusing(bool refusing);
    std::shared_ptr<FakeConnectionControl> control() const { return mControl; }
    IConnectionManager::ITimeoutCallback* lastCallback() const;

private:
    std::shared_ptr<FakeConnectionControl> mControl;
    mutable std::mutex mFactoryMutex;
    bool mRefusing = false;
    IConnectionManager::ITimeoutCallback* mLastCallback = nullptr;
};
