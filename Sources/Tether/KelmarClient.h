#pragma once

#include "Tether/IKelmarClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The watch's command protocol over one open HID device. Each command is one output report,
// numbered by a sequence byte; a reader thread of its own takes every input report and keeps
// asynchronous notifications apart from answers. Commands must come from one thread.
class KelmarClient : public IKelmarClient
{
public:
    // The device is not owned: whoever opened it closes it after deleting the client.
    KelmarClient(HidDevice* device, unsigned short productId);
    ~KelmarClient() override;

    int GetMaxReadLength() override;
    int GetMaxWriteLength() override;
    HidDevice* GetHidDevice() override;
    int TryCmdSupported(int opcode) override;
    int Command15() override;
    int DirList(unsigned int a, unsigned int b, std::vector<DirEntry>& entries) override;
    int FileCreate(unsigned int id, unsigned int size) override;
    int FileAppend(unsigned int id, const char* data, unsigned int length) override;
    int FileClose(unsigned int id) override;
    int FileStat(unsigned int id, DirEntry& stat) override;
    int FileCrc(unsigned int id, CrcReply& reply) override;
    int FileOpenForRead(unsigned int id) override;
    int FileRead(unsigned int id, char* buffer, unsigned int length, unsigned int* received) override;
    int FileDelete(unsigned int id) override;
    int FormatFilesystem() override;
    int Reboot() override;
    int GetTime(unsigned int words[5]) override;
    int SetTime(const unsigned int words[5]) override;
    int FileMount() override;
    int UpdateEphemeris(char* text) override;
    int GetPayloadStatus(unsigned int status[3]) override;
    int GetHwRevision(unsigned int& revision) override;
    int GetProductId(unsigned int& id) override;
    int GetSwVersion(char* text) override;
    int GetFileVolumeStatus(unsigned int& internal, unsigned int& external) override;
    int GetRecoverMode(unsigned int& mode) override;
    int ShowVoltageVbat(BatteryReport& report) override;
    int ShowBluetoothVersion(unsigned int& version) override;
    int RunTest(const char* text) override;
    int SendUiProd(const unsigned char prod[UiProd::LENGTH]) override;
    // A negative time-out waits without limit.
    int WaitForNotification(Notification& notification, int timeoutMs) override;
    // 1 when a notification arrived, 0 when the reader failed or ended.
    int WaitForNotificationNoTimeout(Notification& notification) override;
    // 0 or less waits without limit (the default).
    void SetAnswerTimeout(int milliseconds) override;
    std::wstring GetAnswerFault() const override;

private:
    KelmarClient(const KelmarClient&) = delete;
    KelmarClient& operator=(const KelmarClient&) = delete;

    static const unsigned int MAX_REPORT_SIZE = 256;
    static const unsigned int HEADER_SIZE = 4;
    static const unsigned int PAYLOAD_SIZE = MAX_REPORT_SIZE - HEADER_SIZE;

    // Zeroes the payload and sets the header for a new command.
    void startCommand(unsigned char opcode, unsigned int payloadLength);
    // Changes the header only: the payload stays as it is.
    void setHeader(unsigned char opcode, unsigned int payloadLength);
    void putWord(unsigned int offset, unsigned int value);
    unsigned int answerWord(unsigned int offset) const;
    void copyAnswerText(char* text, unsigned int maxLength) const;

    bool writeReport();
    // Sends the report and takes its answer, which must carry the report id, the opcode and at
    // least payloadLength payload bytes; anything else fails the command with a fault text.
    bool exchange(unsigned int payloadLength);
    bool answerIsWellFormed(unsigned int payloadLength);
    // A text answer must end (or fill its room) within the bytes received.
    bool answerTextIsWhole(unsigned int maxLength);
    void setFault(const std::wstring& fault);
    // An exchange whose answer carries the status word.
    int statusCommand();
    int waitForAnswer();
    int waitForNotification(Notification& notification, const std::chrono::steady_clock::time_point* deadline);
    void readerLoop();
    // Copies a report into its slot and signals its event in one step, so a wait never takes a
    // half-written slot or an event without its report.
    void deliver(const unsigned char* report, std::size_t length, unsigned char* slot, std::size_t& slotLength,
                 bool& event);
    void signalFromReader(bool& event);

    HidDevice* mDevice;
    unsigned short mProductId;
    std::wstring mSerialNumber;
    unsigned int mReportSize;
    unsigned char mReport[MAX_REPORT_SIZE] = {};
    unsigned char mSequence = 0;
    // The command thread's own copy of the answer it is decoding, and how many bytes came.
    unsigned char mAnswer[MAX_REPORT_SIZE] = {};
    std::size_t mAnswerLength = 0;
    int mAnswerTimeoutMs = 0;
    // Answers lost in a row; after two the watch counts as gone and every command fails at once.
    int mLostAnswers = 0;
    bool mGaveUp = false;
    std::wstring mFault;

    // Shared with the reader: the slots are only copied in and out under the mutex, so an answer
    // arriving while the previous one is taken can replace it but never tear it.
    std::mutex mMutex;
    std::condition_variable mSignal;
    unsigned char mReplySlot[MAX_REPORT_SIZE] = {};
    std::size_t mReplyLength = 0;
    unsigned char mNotificationSlot[MAX_REPORT_SIZE] = {};
    std::size_t mNotificationLength = 0;
    bool mAnswerEvent = false;
    bool mNotificationEvent = false;
    bool mErrorEvent = false;
    bool mEndedEvent = false;
    std::atomic<bool> mStop{false};
    std::thread mReader;
};
