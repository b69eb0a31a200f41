/*
 * Plays a scripted watch behind the HidDevice interface for tests. A write records the report and
 * picks a handler: the opcode's own, then the whole-watch handler, then the file emulation in
 * answerFromFiles. It runs that handler outside the mutex and queues the answers with a ready
 * time. readTimeout hands queued reports back once they are ready, waking on the condition
 * variable that write, queue and unplug signal. The static builders lay out a four-byte header
 * (report id, byte 1, sequence byte, opcode) followed by big-endian payload words, and the file
 * commands keep their state under the same mutex as the queue.
 */
#include "FakeHidWatch.h"

#include "Tether/KelmarOpcode.h"

#include <algorithm>

namespace
{
const unsigned char REPORT_ID = 0x09;
const std::size_t STATUS_OFFSET = 16;
const std::size_t MIN_REPORT_SIZE = 64;
const std::size_t NOTIFICATION_SIZE = 256;
const std::uint32_t FAILED = 1;


// Byte 3 carries the opcode; a report too short to have one counts as opcode 0, which also selects
// any handler registered for 0.
unsigned char opcodeOf(const FakeHidWatch::Report& report) { return report.size() > 3 ? report[3] : 0; }

// Wraps around, so sequence 0 gives 255; an answer carrying this number differs from the written
// report's sequence byte.
unsigned char previous(unsigned char sequence) { return static_cast<unsigned char>(sequence - 1); }
}

FakeHidWatch::FakeHidWatch(std::wstring serialNumber) : mSerialNumber(std::move(serialNumber)) {}

// Stored under the lock because write reads it from the client's thread; write copies the handler
// before unlocking, so replacing it never affects a call already running.
void FakeHidWatch::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHandler = std::move(handler);
}

// A later call for the same opcode replaces the earlier handler; these handlers take precedence
// over the one from setHandler.
void FakeHidWatch::onCommand(unsigned char opcode, Handler handler)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCommandHandlers[opcode] = std::move(handler);
}

void FakeHidWatch::refuse(unsigned char opcode)
{
    // Builds the normal empty answer, then overwrites the sequence byte with the one before the
    // written report's, e.g. written sequence 5 is answered with 4.
    onCommand(opcode, [](const Report& written) {
        Report answer = answerTo(written);
        answer[2] = previous(written[2]);
        return std::vector<Report>{answer};
    });
}

void FakeHidWatch::answerLikeAHealthyWatch()
{
    // Turns a map of payload offsets to words into a handler; the map is captured by value so the
    // handler outlives this call.
    const auto answerWith = [](const std::map<std::size_t, std::uint32_t>& words) {
        return [words](const Report& written) { return std::vector<Report>{answerTo(written, words)}; };
    };
    onCommand(KELMSG_PRODUCTID, answerWith({{0, 0x4c040000}}));
    onCommand(KELMSG_HWREVISION, answerWith({{0, 0x03000000}}));
    // The version text goes in as raw bytes at payload offset 0 with no terminator; the remaining
    // bytes stay zero from answerTo.
    onCommand(KELMSG_SWVERSION, [](const Report& written) {
        Report answer = answerTo(written);
        putBytes(answer, 0, "1.2.345");
        return std::vector<Report>{answer};
    });
    onCommand(KELMSG_BLUETOOTHVERSION, answerWith({{0, 7}}));
    onCommand(KELMSG_FILEVOLUMESTATUS, answerWith({{0, 2}, {4, 1}}));
}

// The file emulation locks the mutex itself; handlers run unlocked, so a handler can call this to
// change only some answers.
std::vector<FakeHidWatch::Report> FakeHidWatch::defaultAnswer(const Report& written) { return answerFromFiles(written); }

namespace
{
// Holds only a reference, so the watch must outlive every plug; deleting a plug leaves the watch's
// state alone and only runs onClose.
class WatchPlug : public HidDevice
{
public:
    WatchPlug(FakeHidWatch& watch, std::function<void()> onClose) : mWatch(watch), mOnClose(std::move(onClose)) {}
    // onClose is optional; a null function is skipped.
    ~WatchPlug() override
    {
        if (mOnClose)
            mOnClose();
    }

    int write(const unsigned char* data, std::size_t length) override { return mWatch.write(data, length); }
    int readTimeout(unsigned char* data, std::size_t length, int milliseconds) override
    {
        return mWatch.readTimeout(data, length, milliseconds);
    }
    std::wstring errorText() override { return mWatch.errorText(); }
    std::wstring serialNumber() override { return mWatch.serialNumber(); }

private:
    FakeHidWatch& mWatch;
    std::function<void()> mOnClose;
};
}

// The caller owns and deletes the returned plug; every plug forwards to this one watch and so
// shares its queue of answers.
HidDevice* FakeHidWatch::newPlug(std::function<void()> onClose) { return new WatchPlug(*this, std::move(onClose)); }

// Replaces data and first word of an existing entry but keeps its mWrongCrc flag, so a file marked
// by corruptCrc stays corrupt after being added again.
void FakeHidWatch::addFile(unsigned int id, const std::string& data, unsigned int firstWord)
{
    std::lock_guard<std::mutex> lock(mMutex);
    File& file = mFiles[id];
    file.mData = data;
    file.mFirstWord = firstWord;
}

bool FakeHidWatch::hasFile(unsigned int id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFiles.count(id) > 0;
}

std::string FakeHidWatch::file(unsigned int id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mFiles.find(id);
    return found == mFiles.end() ? std::string() : found->second.mData;
}

// Unknown ids are ignored; only files already present can be marked.
void FakeHidWatch::corruptCrc(unsigned int id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mFiles.find(id);
    if (found != mFiles.end())
        found->second.mWrongCrc = true;
}

// A count of zero or below turns the behaviour off; write decrements it once per written report.
void FakeHidWatch::sendStaleAnswers(int count)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mStaleAnswers = count;
}

void FakeHidWatch::setAnswerDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAnswerDelay = std::chrono::milliseconds(milliseconds);
}

// A queued report is ready at once, without the answer delay; readers are woken after the lock is
// released.
void FakeHidWatch::queue(const Report& report)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPending.push_back({report, Clock::now()});
    }
    mChanged.notify_all();
}

void FakeHidWatch::queueNotification(const std::vector<unsigned char>& payload) { queue(notification(payload)); }

// Nothing clears these flags again, so an unplugged watch stays unplugged; the notify makes a
// waiting readTimeout return -1 at once.
void FakeHidWatch::unplug(bool writesFail)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReadsFail = true;
        mWritesFail = writesFail;
    }
    mChanged.notify_all();
}

std::vector<FakeHidWatch::Report> FakeHidWatch::written() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWritten;
}

std::size_t FakeHidWatch::writeCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWritten.size();
}

// Woken by the notify that follows each recorded write; false when the time runs out before count
// reports were written.
bool FakeHidWatch::waitForWrites(std::size_t count, int milliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return mWritten.size() >= count; });
}

FakeHidWatch::Report FakeHidWatch::answerTo(const Report& written)
{
    // At least 64 bytes and never shorter than the written report; it copies the sequence byte (0
    // if missing) and opcode, and leaves the payload zero, including the status word at payload
    // offset 16.
    Report answer(std::max(written.size(), MIN_REPORT_SIZE), 0);
    answer[0] = REPORT_ID;
    answer[1] = 2;
    answer[2] = written.size() > 2 ? written[2] : 0;
    answer[3] = opcodeOf(written);
    return answer;
}

FakeHidWatch::Report FakeHidWatch::answerTo(const Report& written, const std::map<std::size_t, std::uint32_t>& words)
{
    Report answer = answerTo(written);
    // A word beyond the answer's size grows it through putWord.
    for (const auto& [offset, value] : words)
        putWord(answer, offset, value);
    return answer;
}

FakeHidWatch::Report FakeHidWatch::notification(const std::vector<unsigned char>& payload)
{
    // At least 256 bytes; byte 1 is the payload size plus two and the sequence byte stays 0, e.g.
    // a 3-byte payload gives a 256-byte report with byte 1 equal to 5 and the payload in bytes 4
    // to 6.
    Report report(std::max(NOTIFICATION_SIZE, HEADER_SIZE + payload.size()), 0);
    report[0] = REPORT_ID;
    report[1] = static_cast<unsigned char>(payload.size() + 2);
    report[3] = NOTIFICATION_MARK;
    std::copy(payload.begin(), payload.end(), report.begin() + HEADER_SIZE);
    return report;
}

void FakeHidWatch::putWord(Report& report, std::size_t offset, std::uint32_t value)
{
    // Offsets count from the end of the header, and the report grows with zeros if the word would
    // not fit; most significant byte first, e.g. 0x03000000 at offset 0 puts 03 00 00 00 into
    // bytes 4 to 7.
    const std::size_t at = HEADER_SIZE + offset;
    if (report.size() < at + 4)
        report.resize(at + 4, 0);
    for (std::size_t i = 0; i < 4; ++i)
        report[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void FakeHidWatch::putBytes(Report& report, std::size_t offset, const std::string& bytes)
{
    const std::size_t at = HEADER_SIZE + offset;
    if (report.size() < at + bytes.size())
        report.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), report.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads big-endian from the payload offset; bytes past the end count as 0, so a short report reads
// as if zero-padded.
std::uint32_t FakeHidWatch::word(const Report& report, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const std::size_t at = HEADER_SIZE + offset + i;
        value = (value << 8) | (at < report.size() ? report[at] : 0);
    }
    return value;
}

std::uint32_t FakeHidWatch::crc32(const std::string& data)
{
    // Bit by bit on purpose: the watch side must not share the client's table.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Each byte's bits are taken least significant first; the mask 0u - (crc & 1u) is all ones
    // only when the low bit is set, so only then is the polynomial XORed in. Start value and final
    // XOR are both all ones.
    for (unsigned char byte : data)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The bytes are copied first, so the caller may reuse its buffer as soon as write returns.
int FakeHidWatch::write(const unsigned char* data, std::size_t length)
{
    const Report written(data, data + length);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A failing write returns -1 and records nothing, so writeCount stops growing after
        // unplug(true).
        if (mWritesFail)
            return -1;
        mWritten.push_back(written);
        const auto found = mCommandHandlers.find(opcodeOf(written));
        // The handler is copied so it can run after the lock is released; with no handler at all,
        // answerFromFiles answers below.
        handler = found != mCommandHandlers.end() ? found->second : mHandler;
    }
    mChanged.notify_all();

    // Runs unlocked, so a handler may call any method of the watch, defaultAnswer included,
    // without deadlocking.
    std::vector<Report> reports = handler ? handler(written) : answerFromFiles(written);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // One stale credit covers every answer to this single written report; notifications keep
        // their own sequence byte and readiness.
        const bool stale = mStaleAnswers > 0;
        if (stale)
            --mStaleAnswers;
        const Clock::time_point now = Clock::now();
        for (Report& report : reports)
        {
            const bool isNotification = opcodeOf(report) == NOTIFICATION_MARK;
            if (stale && !isNotification && report.size() > 2 && written.size() > 2)
                report[2] = previous(written[2]);
            // Notifications are ready now, answers after the configured delay; the queue keeps
            // arrival order whatever the ready times.
            mPending.push_back({std::move(report), isNotification ? now : now + mAnswerDelay});
        }
    }
    mChanged.notify_all();
    return static_cast<int>(length);
}

int FakeHidWatch::readTimeout(unsigned char* data, std::size_t length, int milliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Negative milliseconds waits without limit, and the clamp keeps the deadline computable for
    // that case; zero gives a single poll.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;)
    {
        if (mReadsFail)
            return -1;
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = milliseconds < 0 ? Clock::time_point::max() : deadline;
        // Returns the first ready report in queue order, so a ready notification can overtake an
        // earlier answer that is still delayed; a longer report is cut to length and the rest is
        // lost. Otherwise wakeAt ends up as the earliest ready time or the deadline, whichever
        // comes first.
        for (auto pending = mPending.begin(); pending != mPending.end(); ++pending)
        {
            if (pending->mReadyAt <= now)
            {
                const std::size_t count = std::min(length, pending->mReport.size());
                std::copy_n(pending->mReport.begin(), count, data);
                mPending.erase(pending);
                return static_cast<int>(count);
            }
            wakeAt = std::min(wakeAt, pending->mReadyAt);
        }
        // Checked after the scan, so a report ready exactly at the deadline is still delivered
        // before the time-out returns 0.
        if (milliseconds >= 0 && now >= deadline)
            return 0;
        // With no deadline and nothing pending, only a notify wakes the reader; otherwise it also
        // wakes at the earliest ready time.
        if (wakeAt == Clock::time_point::max())
            mChanged.wait(lock);
        else
            mChanged.wait_until(lock, wakeAt);
    }
}

// Non-empty only after unplug.
std::wstring FakeHidWatch::errorText()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReadsFail ? L"fake watch unplugged" : std::wstring();
}

std::wstring FakeHidWatch::serialNumber() { return mSerialNumber; }

// The file id is the first payload word of the written report for every command; failures set the
// status word at payload offset 16 to 1 unless a case says otherwise.
std::vector<FakeHidWatch::Report> FakeHidWatch::answerFromFiles(const Report& written)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const unsigned int id = word(written, 0);
    const auto found = mFiles.find(id);
    const bool exists = found != mFiles.end();
    Report answer = answerTo(written);
    switch (opcodeOf(written))
    {
    case KELMSG_FILECREATE:
        // Creates an empty file, replacing any existing one with that id along with its data,
        // first word and CRC flag.
        mFiles[id] = File();
        break;
    case KELMSG_FILEDELETE:
        if (exists)
            mFiles.erase(found);
        else
            putWord(answer, STATUS_OFFSET, FAILED);
        break;
    case KELMSG_FILEAPPEND:
    {
        // Byte 1 minus 6 is taken as the data length, and the data starts after the id word at
        // byte 8, e.g. byte 1 of 10 appends bytes 8 to 11; a length running past the report fails.
        const std::size_t length = written.size() > 1 && written[1] >= 6 ? written[1] - 6u : 0;
        const std::size_t at = HEADER_SIZE + 4;
        if (exists && at + length <= written.size())
            found->second.mData.append(written.begin() + at, written.begin() + static_cast<std::ptrdiff_t>(at + length));
        else
            putWord(answer, STATUS_OFFSET, FAILED);
        break;
    }
    case KELMSG_FILESTAT:
        if (exists)
        {
            // Answers the first word at payload offset 0, the id at 4 and the size at 12.
            putWord(answer, 0, found->second.mFirstWord);
            putWord(answer, 4, id);
            putWord(answer, 12, static_cast<std::uint32_t>(found->second.mData.size()));
        }
        else
        {
            putWord(answer, STATUS_OFFSET, FAILED);
        }
        break;
    case KELMSG_FILEOPENFORREAD:
        if (exists)
        {
            // Opening rewinds the read position; only one file is open at a time, so opening
            // another replaces the first.
            mOpenId = id;
            mReadPosition = 0;
        }
        else
        {
            putWord(answer, STATUS_OFFSET, FAILED);
        }
        break;
    case KELMSG_FILEREAD:
        if (exists && id == mOpenId)
        {
            const std::string& data = found->second.mData;
            // The wanted count is the single byte after the id word, and the answer holds at most
            // its size less header and two words. E.g. 100 bytes of data, position 80, asked 40,
            // 64-byte answer: min(40, 20, 52) gives 20 bytes and the position becomes 100.
            const std::size_t asked = written.size() > HEADER_SIZE + 4 ? written[HEADER_SIZE + 4] : 0;
            const std::size_t room = answer.size() - HEADER_SIZE - 8;
            // Clamping keeps substr in range if the open file was recreated shorter since the last
            // read.
            mReadPosition = std::min(mReadPosition, data.size());
            const std::size_t count = std::min({asked, data.size() - mReadPosition, room});
            putWord(answer, 0, id);
            putWord(answer, 4, static_cast<std::uint32_t>(count));
            putBytes(answer, 8, data.substr(mReadPosition, count));
            mReadPosition += count;
        }
        else
        {
            // A failed read shows the complemented id in the id word instead of a status word.
            putWord(answer, 0, ~id);
        }
        break;
    case KELMSG_FILECLOSE:
        // Closing forgets the open file whatever id was written.
        mOpenId = 0;
        break;
    case KELMSG_REBOOT:
        // A restarting watch answers nothing.
        return {};
    case KELMSG_DIRFIRST:
    case KELMSG_DIRNEXT:
    {
        const bool first = opcodeOf(written) == KELMSG_DIRFIRST;
        // DIRFIRST starts at the lowest id; DIRNEXT continues after the last listed id, and once
        // the listing has run out it keeps failing until the next DIRFIRST. The cursor is an id,
        // so files added or removed between calls are taken into account.
        const auto next = first ? mFiles.begin() : (mListing ? mFiles.upper_bound(mLastListed) : mFiles.end());
        mListing = next != mFiles.end();
        if (mListing)
        {
            mLastListed = next->first;
            putWord(answer, 0, next->second.mFirstWord);
            putWord(answer, 4, next->first);
            putWord(answer, 12, static_cast<std::uint32_t>(next->second.mData.size()));
        }
        else
        {
            putWord(answer, STATUS_OFFSET, FAILED);
        }
        break;
    }
    case KELMSG_FILECRC:
        // The CRC goes to payload offset 8, with its lowest bit flipped for a corrupted file; a
        // missing file sets the word at offset 4 instead of the status word.
        if (exists)
            putWord(answer, 8, crc32(found->second.mData) ^ (found->second.mWrongCrc ? 1u : 0u));
        else
            putWord(answer, 4, FAILED);
        break;
    // Other opcodes get the empty answer with status 0.
    default:
        break;
    }
    return {answer};
}
