#pragma once

#include "Tether/HidDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A scripted watch in place of a USB HID device. It records every report written to it and
// answers through a script: by default it keeps a few files and answers the file commands on
// them, ignores Reboot like a restarting watch, and answers every other command with an empty
// answer (status 0). Tests replace answers per
// opcode or as a whole, and make the watch misbehave. All of it is thread-safe: the client's
// reader thread reads while the test scripts.
class FakeHidWatch : public HidDevice
{
public:
    using Report = std::vector<unsigned char>;
    // Returns the input reports to queue for one written report.
    using Handler = std::function<std::vector<Report>(const Report& written)>;

    static const unsigned char NOTIFICATION_MARK = '>';
    static const std::size_t HEADER_SIZE = 4;

    explicit FakeHidWatch(std::wstring serialNumber = L"FAKEWATCH01");

    // --- Script. Handlers run outside the watch's lock, so they may call back into it.
    // Replaces the default answers for every command without a handler of its own.
    void setHandler(Handler handler);
    void onCommand(unsigned char opcode, Handler handler);
    // Answers the opcode with a foreign sequence number, which the client takes for a command
    // the watch does not know.
    void refuse(unsigned char opcode);
    // Describes itself as a healthy watch (product id 0x4c040000, firmware 1.2.345, Bluetooth
    // version 7, volume statuses 1 and 2) when the connection asks.
    void answerLikeAHealthyWatch();
    // What the watch answers without a handler; for handlers that change only some answers.
    std::vector<Report> defaultAnswer(const Report& written);
    // A device that forwards to this watch, for a connection that deletes the device it opened;
    // onClose runs when it is deleted.
    HidDevice* newPlug(std::function<void()> onClose = nullptr);

    // --- Files of the default answers: create, append, delete, stat, open, read, CRC, listing.
    void addFile(unsigned int id, const std::string& data, unsigned int firstWord = 0);
    bool hasFile(unsigned int id) const;
    std::string file(unsigned int id) const;
    // FileCrc answers a CRC that does not match the data of this (added) file.
    void corruptCrc(unsigned int id);

    // --- Misbehaviour.
    // The answers to the next count written reports carry the previous sequence number.
    void sendStaleAnswers(int count);
    // Answers (not notifications) become readable this long after their report was written.
    void setAnswerDelay(int milliseconds);
    void queue(const Report& report);
    void queueNotification(const std::vector<unsigned char>& payload);
    // Reads fail from now on; with writesFail also every write, as after pulling the cable.
    void unplug(bool writesFail = true);

    // --- What the client wrote, byte for byte.
    std::vector<Report> written() const;
    std::size_t writeCount() const;
    bool waitForWrites(std::size_t count, int milliseconds) const;

    // --- Report builders; offsets are payload offsets, words big-endian.
    // An empty answer to a written report: its size, sequence byte and opcode.
    static Report answerTo(const Report& written);
    static Report answerTo(const Report& written, const std::map<std::size_t, std::uint32_t>& words);
    static Report notification(const std::vector<unsigned char>& payload);
    static void putWord(Report& report, std::size_t offset, std::uint32_t value);
    static void putBytes(Report& report, std::size_t offset, const std::string& bytes);
    static std::uint32_t word(const Report& report, std::size_t offset);
    static std::uint32_t crc32(const std::string& data);

    // HidDevice
    int write(const unsigned char* data, std::size_t length) override;
    int readTimeout(unsigned char* data, std::size_t length, int milliseconds) override;
    std::wstring errorText() override;
    std::wstring serialNumber() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Pending
    {
        Report mReport;
        Clock::time_point mReadyAt;
    };

    std::vector<Report> answerFromFiles(const Report& written);

    const std::wstring mSerialNumber;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Handler mHandler;
    std::map<unsigned char, Handler> mCommandHandlers;
    std::vector<Report> mWritten;
    std::deque<Pending> mPending;
    int mStaleAnswers = 0;
    std::chrono::milliseconds mAnswerDelay{0};
    bool mReadsFail = false;
    bool mWritesFail = false;

    struct File
    {
        std::string mData;
        unsigned int mFirstWord = 0;
        bool mWrongCrc = false;
    };
    std::map<unsigned int, File> mFiles;
    unsigned int mOpenId = 0;
    std::size_t mReadPosition = 0;
    bool mListing = false;
    unsigned int mLastListed = 0;
};
