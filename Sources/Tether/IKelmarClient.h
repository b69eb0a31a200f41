#pragma once

#include <string>
#include <vector>

class HidDevice;

// One entry of a listing or a stat answer.
struct DirEntry
{
    unsigned int mFirstWord = 0;
    unsigned int mFileId = 0;
    unsigned int mSize = 0;
};

struct CrcReply
{
    unsigned int mFirstWord = 0;
    unsigned int mStatus = 0;
    unsigned int mCrc = 0;
};

struct BatteryReport
{
    unsigned int mVoltage = 0;
    unsigned char mPercent = 0;
    unsigned char mCharging = 0;
    unsigned char mError = 0;
};

// The first payload bytes of an asynchronous notification, as received.
struct Notification
{
    static const unsigned int SIZE = 20;
    // A prod's answer: its state byte and the data after it.
    static constexpr unsigned int STATE_OFFSET = 6;
    static constexpr unsigned int DATA_OFFSET = 7;
    static constexpr unsigned int DATA_LENGTH = 8;
    static constexpr unsigned char PROD_DONE = 4;
    static constexpr unsigned char PROD_FAILED = 5;
    unsigned char mPayload[SIZE] = {};
};

// The UI prod message: its kind and the id of the file it concerns (little-endian).
struct UiProd
{
    static constexpr unsigned int LENGTH = 19;
    static constexpr unsigned int KIND_OFFSET = 3;
    static constexpr unsigned int ID_OFFSET = 15;
    // The watch processes the REST request file.
    static constexpr int KIND_REST = 1;
};

// The command protocol of one watch: the USB client and the emulated watch implement it.
// Every operation returns 1 on success and 0 on failure unless it says otherwise.
class IKelmarClient
{
public:
    // Results of the notification waits.
    enum WaitResult
    {
        WAIT_ANSWER = 1,
        WAIT_NOTIFICATION = 2,
        WAIT_READER_ENDED = 3,
        WAIT_TIMEOUT = 4,
        WAIT_HID_ERROR = 5
    };

    // Buffer sizes for the text answers: the longest answer plus its terminating 0.
    static const unsigned int EPHEMERIS_TEXT_SIZE = 13;
    static const unsigned int SW_VERSION_TEXT_SIZE = 51;

    virtual ~IKelmarClient() = default;

    virtual int GetMaxReadLength() = 0;
    virtual int GetMaxWriteLength() = 0;
    virtual HidDevice* GetHidDevice() = 0;
    virtual int TryCmdSupported(int opcode) = 0;
    virtual int Command15() = 0;
    virtual int DirList(unsigned int a, unsigned int b, std::vector<DirEntry>& entries) = 0;
    virtual int FileCreate(unsigned int id, unsigned int size) = 0;
    virtual int FileAppend(unsigned int id, const char* data, unsigned int length) = 0;
    virtual int FileClose(unsigned int id) = 0;
    virtual int FileStat(unsigned int id, DirEntry& stat) = 0;
    virtual int FileCrc(unsigned int id, CrcReply& reply) = 0;
    virtual int FileOpenForRead(unsigned int id) = 0;
    virtual int FileRead(unsigned int id, char* buffer, unsigned int length, unsigned int* received) = 0;
    virtual int FileDelete(unsigned int id) = 0;
    virtual int FormatFilesystem() = 0;
    virtual int Reboot() = 0;
    virtual int GetTime(unsigned int words[5]) = 0;
    virtual int SetTime(const unsigned int words[5]) = 0;
    virtual int FileMount() = 0;
    // text must hold EPHEMERIS_TEXT_SIZE bytes.
    virtual int UpdateEphemeris(char* text) = 0;
    virtual int GetPayloadStatus(unsigned int status[3]) = 0;
    virtual int GetHwRevision(unsigned int& revision) = 0;
    virtual int GetProductId(unsigned int& id) = 0;
    // text must hold SW_VERSION_TEXT_SIZE bytes.
    virtual int GetSwVersion(char* text) = 0;
    virtual int GetFileVolumeStatus(unsigned int& internal, unsigned int& external) = 0;
    virtual int GetRecoverMode(unsigned int& mode) = 0;
    virtual int ShowVoltageVbat(BatteryReport& report) = 0;
    virtual int ShowBluetoothVersion(unsigned int& version) = 0;
    virtual int RunTest(const char* text) = 0;
    virtual int SendUiProd(const unsigned char prod[UiProd::LENGTH]) = 0;
    // Returns a WaitResult.
    virtual int WaitForNotification(Notification& notification, int timeoutMs) = 0;
    virtual int WaitForNotificationNoTimeout(Notification& notification) = 0;

    // How long one command waits for its answer before it fails (ms); the connection sets it
    // to the time-out of the operation that runs. A client that never waits ignores it.
    virtual void SetAnswerTimeout(int milliseconds) { (void)milliseconds; }
    // Why the last command's answer was refused (short, malformed, lost); empty when it was not.
    virtual std::wstring GetAnswerFault() const { return std::wstring(); }
};
