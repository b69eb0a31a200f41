/*
 * Speaks the watch command protocol over one HidDevice. Each command is built in mReport (report
 * id, payload length plus 2, sequence number, opcode, then big-endian payload words) and written
 * whole. exchange then waits for the answer carrying the same sequence number and checks its id,
 * opcode and length. A reader thread started by the constructor reads reports all the time and
 * files each one, under mMutex, into the reply or notification slot, waking mSignal; the command's
 * thread copies a reply into mAnswer before decoding it. Two lost answers in a row make every
 * later exchange fail without writing.
 */
#include "Tether/KelmarClient.h"

#include "Tether/HidDevice.h"
#include "Tether/KelmarOpcode.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
const unsigned char REPORT_ID = 0x09;
// The byte at the opcode position that marks a report from the watch as a notification rather than
// an answer.
const unsigned char NOTIFICATION_MARK = '>';
// Each reader read waits at most this long, so the reader notices mStop within about 100 ms.
const int READ_TIMEOUT_MS = 100;
const auto NOTIFICATION_PAUSE = std::chrono::milliseconds(10);
// Answers carrying an earlier sequence number trigger at most 5 resends, so a command is written
// at most 6 times.
const int MAX_RESENDS = 5;
// How many reader-ended wakeups one exchange tolerates before it fails.
const int MAX_ENDED_WAITS = 5;
// Byte offset of the status word in a status command's answer payload; 0 there means success.
const unsigned int STATUS_OFFSET = 16;
// Report sizes are chosen by product id: with 64 bytes GetMaxReadLength gives 50 and
// GetMaxWriteLength 54, with 256 bytes 242 and 246.
const unsigned int SMALL_REPORT_SIZE = 64;
const unsigned int LARGE_REPORT_SIZE = 256;
// Equal to the large write length; the 4-byte id plus 246 data bytes plus 2 make 252, which still
// fits the one-byte length field.
const unsigned int MAX_APPEND_LENGTH = 246;
const unsigned int MAX_TEST_TEXT_LENGTH = 250;
const unsigned int TIME_WORDS = 5;
// Data of a FileRead answer starts after the id and count words.
const unsigned int READ_DATA_OFFSET = 8;
const unsigned char NO_BATTERY_REPORT = 2;
// Payload bytes an answer must carry for the fields that are read from it.
const unsigned int NO_FIELDS = 0;
// The status word at offset 16 needs 20 payload bytes; CRC and payload status need three words,
// volume status two, and a word answer 4 bytes.
const unsigned int STATUS_ANSWER = STATUS_OFFSET + 4;
const unsigned int CRC_ANSWER = 12;
const unsigned int PAYLOAD_STATUS_ANSWER = 12;
const unsigned int VOLUME_STATUS_ANSWER = 8;
const unsigned int WORD_ANSWER = 4;
const unsigned int BYTE_ANSWER = 1;
const unsigned int BATTERY_ANSWER = 3;
// Two lost answers in a row: the watch has stopped answering.
const int MAX_LOST_ANSWERS = 2;


// With this product id GetFileVolumeStatus sends the alternate opcode.
const unsigned short ALTERNATE_VOLUME_PRODUCT_ID = 0x7476;

// Stops at the terminating 0 without reading past it.
std::size_t textLength(const char* text, std::size_t maxLength)
{
    // The result equals maxLength when no 0 lies in the first maxLength bytes; RunTest passes a
    // limit one past the allowed length to spot text that is too long.
    std::size_t length = 0;
    while (length < maxLength && text[length] != '\0')
        ++length;
    return length;
}

// These two product ids use 64-byte reports; every other id uses 256.
bool hasSmallReports(unsigned short productId) { return productId == 0x7474 || productId == 0x7480; }
}

KelmarClient::KelmarClient(HidDevice* device, unsigned short productId)
    : mDevice(device),
      mProductId(productId),
      mReportSize(hasSmallReports(productId) ? SMALL_REPORT_SIZE : LARGE_REPORT_SIZE)
{
    // With no device no reader starts, so both waits report a HID error and every exchange fails.
    if (!mDevice)
        return;
    try
    {
        // The serial number is kept to at most 255 characters.
        mSerialNumber = mDevice->serialNumber().substr(0, 255);
    }
    catch (...)
    {
        // Only kept for diagnosis: the client works without it.
    }
    try
    {
        // The reader runs until mStop is set; the destructor joins it.
        mReader = std::thread(&KelmarClient::readerLoop, this);
    }
    catch (...)
    {
        // Without a reader every wait reports a HID error, so every command fails.
    }
}

KelmarClient::~KelmarClient()
{
    // The reader tests mStop after each read, which returns within READ_TIMEOUT_MS, so the join
    // normally waits about one read.
    mStop = true;
    if (mReader.joinable())
        mReader.join();
}

// For large reports this is 256 - 14 = 242, the chunk limit FileRead's length byte relies on.
int KelmarClient::GetMaxReadLength() { return static_cast<int>(mReportSize) - 14; }

// For large reports this is 256 - 10 = 246, matching MAX_APPEND_LENGTH.
int KelmarClient::GetMaxWriteLength() { return static_cast<int>(mReportSize) - 10; }

HidDevice* KelmarClient::GetHidDevice() { return mDevice; }

int KelmarClient::TryCmdSupported(int opcode)
{
    // The probe must succeed first; then the opcode itself is really sent with an empty payload.
    // An unknown opcode is answered with an earlier sequence number, so exchange gives up after
    // its resends and the result is 0.
    startCommand(KELMSG_PROBE, 0);
    if (!exchange(NO_FIELDS))
        return 0;
    startCommand(static_cast<unsigned char>(opcode), 0);
    return exchange(NO_FIELDS) ? 1 : 0;
}

int KelmarClient::Command15()
{
    startCommand(KELMSG_COMMAND15, 0);
    return statusCommand();
}

int KelmarClient::DirList(unsigned int a, unsigned int b, std::vector<DirEntry>& entries)
{
    // entries is emptied first, so a failed listing leaves only the entries received before the
    // failure.
    entries.clear();
    startCommand(KELMSG_DIRFIRST, 8);
    putWord(0, a);
    putWord(4, b);
    for (;;)
    {
        if (!exchange(STATUS_ANSWER))
            return 0;
        // A nonzero status word ends the listing successfully; each zero-status answer carries one
        // entry.
        if (answerWord(STATUS_OFFSET) != 0)
            return 1;
        // The size comes from the word at offset 12. The setHeader below then stamps the report
        // with the sequence number exchange has just advanced, so each DIRNEXT carries a fresh
        // number.
        DirEntry entry;
        entry.mFirstWord = answerWord(0);
        entry.mFileId = answerWord(4);
        entry.mSize = answerWord(12);
        entries.push_back(entry);
        // The further entries declare no payload; the watch ignores what is left of a and b.
        setHeader(KELMSG_DIRNEXT, 0);
    }
}

int KelmarClient::FileCreate(unsigned int id, unsigned int size)
{
    // The watch grows the file as it is appended to: the size is not sent.
    (void)size;
    startCommand(KELMSG_FILECREATE, 4);
    putWord(0, id);
    return statusCommand();
}

int KelmarClient::FileAppend(unsigned int id, const char* data, unsigned int length)
{
    // More than 246 data bytes would exceed the large write length; null data is allowed only with
    // length 0.
    if (length > MAX_APPEND_LENGTH || (!data && length > 0))
        return 0;
    startCommand(KELMSG_FILEAPPEND, 4 + length);
    putWord(0, id);
    // Data follows the 4-byte id word.
    if (length > 0)
        std::memcpy(mReport + HEADER_SIZE + 4, data, length);
    return statusCommand();
}

int KelmarClient::FileClose(unsigned int id)
{
    startCommand(KELMSG_FILECLOSE, 4);
    putWord(0, id);
    return statusCommand();
}

int KelmarClient::FileStat(unsigned int id, DirEntry& stat)
{
    startCommand(KELMSG_FILESTAT, 4);
    putWord(0, id);
    if (!statusCommand())
        return 0;
    // The size is the word at offset 12, and the id is taken from the request, not from the
    // answer.
    stat.mFirstWord = answerWord(0);
    stat.mFileId = id;
    stat.mSize = answerWord(12);
    return 1;
}

int KelmarClient::FileCrc(unsigned int id, CrcReply& reply)
{
    startCommand(KELMSG_FILECRC, 4);
    putWord(0, id);
    if (!exchange(CRC_ANSWER))
        return 0;
    // The status word sits at offset 4 here, not at STATUS_OFFSET; reply is filled even when that
    // status makes the result 0.
    reply.mFirstWord = answerWord(0);
    reply.mStatus = answerWord(4);
    reply.mCrc = answerWord(8);
    return reply.mStatus == 0 ? 1 : 0;
}

int KelmarClient::FileOpenForRead(unsigned int id)
{
    startCommand(KELMSG_FILEOPENFORREAD, 4);
    putWord(0, id);
    return statusCommand();
}

int KelmarClient::FileRead(unsigned int id, char* buffer, unsigned int length, unsigned int* received)
{
    // received is zeroed first so every failure reports 0 bytes.
    if (received)
        *received = 0;
    if (!buffer && length > 0)
        return 0;
    // The length goes as one byte: a chunk never exceeds 242 bytes.
    startCommand(KELMSG_FILEREAD, 5);
    putWord(0, id);
    mReport[HEADER_SIZE + 4] = static_cast<unsigned char>(length & 0xFF);
    // The answer must echo the requested id in its first word.
    if (!exchange(READ_DATA_OFFSET) || answerWord(0) != id)
        return 0;
    const unsigned int count = answerWord(4);
    // Bounded by the caller's buffer and by what one report can carry, whatever the count says.
    const unsigned int available = mReportSize - HEADER_SIZE - READ_DATA_OFFSET;
    // For example, count 100 and length 242 copy 100 bytes; received still carries the watch's
    // count, which can exceed what was copied.
    const unsigned int copied = std::min({count, length, available});
    // The answer must actually hold the bytes that are copied.
    if (!answerIsWellFormed(READ_DATA_OFFSET + copied))
        return 0;
    if (copied > 0)
        std::memcpy(buffer, mAnswer + HEADER_SIZE + READ_DATA_OFFSET, copied);
    if (received)
        *received = count;
    return 1;
}

int KelmarClient::FileDelete(unsigned int id)
{
    startCommand(KELMSG_FILEDELETE, 4);
    putWord(0, id);
    return statusCommand();
}

int KelmarClient::FormatFilesystem()
{
    startCommand(KELMSG_FORMAT, 0);
    // Only a well-formed answer is required; no status word is read.
    return exchange(NO_FIELDS) ? 1 : 0;
}

int KelmarClient::Reboot()
{
    // The watch restarts instead of answering, so the sequence number stays for the next command.
    startCommand(KELMSG_REBOOT, 4);
    putWord(0, 0);
    // Success only means the report was written; nothing waits for an answer.
    return writeReport() ? 1 : 0;
}

int KelmarClient::GetTime(unsigned int words[5])
{
    if (!words)
        return 0;
    // The request declares 20 zeroed payload bytes; the answer must hold the five big-endian words
    // read back.
    startCommand(KELMSG_GETTIME, TIME_WORDS * 4);
    if (!exchange(TIME_WORDS * 4))
        return 0;
    for (unsigned int i = 0; i < TIME_WORDS; ++i)
        words[i] = answerWord(i * 4);
    return 1;
}

int KelmarClient::SetTime(const unsigned int words[5])
{
    if (!words)
        return 0;
    startCommand(KELMSG_SETTIME, TIME_WORDS * 4);
    for (unsigned int i = 0; i < TIME_WORDS; ++i)
        putWord(i * 4, words[i]);
    return exchange(NO_FIELDS) ? 1 : 0;
}

int KelmarClient::FileMount()
{
    startCommand(KELMSG_FILEMOUNT, 0);
    return statusCommand();
}

int KelmarClient::UpdateEphemeris(char* text)
{
    if (!text)
        return 0;
    startCommand(KELMSG_UPDATEEPHEMERIS, 0);
    // The text must end inside the received bytes or fill all 12 characters; copyAnswerText then
    // adds the 0, giving at most 13 bytes.
    if (!exchange(NO_FIELDS) || !answerTextIsWhole(EPHEMERIS_TEXT_SIZE - 1))
        return 0;
    copyAnswerText(text, EPHEMERIS_TEXT_SIZE - 1);
    return 1;
}

int KelmarClient::GetPayloadStatus(unsigned int status[3])
{
    if (!status)
        return 0;
    startCommand(KELMSG_PAYLOADSTATUS, 0);
    if (!exchange(PAYLOAD_STATUS_ANSWER))
        return 0;
    status[0] = answerWord(0);
    status[1] = answerWord(4);
    status[2] = answerWord(8);
    return 1;
}

int KelmarClient::GetHwRevision(unsigned int& revision)
{
    startCommand(KELMSG_HWREVISION, 0);
    if (!exchange(BYTE_ANSWER))
        return 0;
    // A single byte after the header.
    revision = mAnswer[HEADER_SIZE];
    return 1;
}

int KelmarClient::GetProductId(unsigned int& id)
{
    startCommand(KELMSG_PRODUCTID, 0);
    if (!exchange(WORD_ANSWER))
        return 0;
    id = answerWord(0);
    return 1;
}

int KelmarClient::GetSwVersion(char* text)
{
    if (!text)
        return 0;
    startCommand(KELMSG_SWVERSION, 0);
    if (!exchange(NO_FIELDS) || !answerTextIsWhole(SW_VERSION_TEXT_SIZE - 1))
        return 0;
    copyAnswerText(text, SW_VERSION_TEXT_SIZE - 1);
    return 1;
}

int KelmarClient::GetFileVolumeStatus(unsigned int& internal, unsigned int& external)
{
    startCommand(mProductId == ALTERNATE_VOLUME_PRODUCT_ID ? KELMSG_FILEVOLUMESTATUS_ALTERNATE : KELMSG_FILEVOLUMESTATUS, 0);
    if (!exchange(VOLUME_STATUS_ANSWER))
        return 0;
    // The internal value is the second word, the external value the first.
    internal = answerWord(4);
    external = answerWord(0);
    return 1;
}

int KelmarClient::GetRecoverMode(unsigned int& mode)
{
    startCommand(KELMSG_GETRECOVERYMODE, 0);
    if (!exchange(BYTE_ANSWER))
        return 0;
    mode = mAnswer[HEADER_SIZE];
    return 1;
}

int KelmarClient::ShowVoltageVbat(BatteryReport& report)
{
    startCommand(KELMSG_VOLTAGE, 0);
    if (!exchange(WORD_ANSWER))
        return 0;
    // The voltage is taken before TryCmdSupported, whose exchanges overwrite mAnswer.
    report.mVoltage = answerWord(0);
    // TryCmdSupported already sends KELMSG_BATTERY once, so the battery command goes out twice and
    // the second answer is the one read. A probe that fails for any reason, a time-out included,
    // gives the voltage-only report with result 1.
    if (!TryCmdSupported(KELMSG_BATTERY))
    {
        // Older firmware knows only the voltage.
        report.mPercent = 0;
        report.mCharging = 0;
        report.mError = NO_BATTERY_REPORT;
        return 1;
    }
    startCommand(KELMSG_BATTERY, 0);
    if (!exchange(BATTERY_ANSWER))
        return 0;
    report.mPercent = mAnswer[HEADER_SIZE];
    report.mCharging = mAnswer[HEADER_SIZE + 1];
    report.mError = mAnswer[HEADER_SIZE + 2];
    return 1;
}

int KelmarClient::ShowBluetoothVersion(unsigned int& version)
{
    startCommand(KELMSG_BLUETOOTHVERSION, 0);
    if (!exchange(WORD_ANSWER))
        return 0;
    version = answerWord(0);
    return 1;
}

int KelmarClient::RunTest(const char* text)
{
    if (!text)
        return 0;
    // Scanning up to 251 bytes: a length of 251 means no 0 within 250 characters, so the text is
    // refused, while 250 characters are accepted.
    const std::size_t length = textLength(text, MAX_TEST_TEXT_LENGTH + 1);
    if (length > MAX_TEST_TEXT_LENGTH)
        return 0;
    // The watch reads the text up to its terminating 0, so the declared length stays that of an
    // empty payload.
    startCommand(KELMSG_RUNTEST, 0);
    // Only the characters are copied; the rest of the payload stays as startCommand zeroed it.
    std::memcpy(mReport + HEADER_SIZE, text, length);
    return exchange(NO_FIELDS) ? 1 : 0;
}

int KelmarClient::SendUiProd(const unsigned char prod[UiProd::LENGTH])
{
    if (!prod)
        return 0;
    startCommand(KELMSG_UIPROD, UiProd::LENGTH);
    // The 19 prod bytes are the whole payload.
    std::memcpy(mReport + HEADER_SIZE, prod, UiProd::LENGTH);
    return exchange(NO_FIELDS) ? 1 : 0;
}

int KelmarClient::WaitForNotification(Notification& notification, int timeoutMs)
{
    // A negative time-out waits without a deadline. A time-out of 0 gives a deadline already
    // passed, so only a notification already filed counts.
    if (timeoutMs < 0)
        return waitForNotification(notification, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return waitForNotification(notification, &deadline);
}

int KelmarClient::WaitForNotificationNoTimeout(Notification& notification)
{
    // Any result but a notification, including an ended reader or a HID error, gives 0.
    return waitForNotification(notification, nullptr) == WAIT_NOTIFICATION ? 1 : 0;
}

void KelmarClient::startCommand(unsigned char opcode, unsigned int payloadLength)
{
    // The payload is cleared so bytes of the previous command never go out with this one.
    std::memset(mReport + HEADER_SIZE, 0, PAYLOAD_SIZE);
    setHeader(opcode, payloadLength);
}

void KelmarClient::setHeader(unsigned char opcode, unsigned int payloadLength)
{
    mReport[0] = REPORT_ID;
    // The length byte counts the payload plus 2: a 100-byte append declares 4 + 100 + 2 = 106.
    mReport[1] = static_cast<unsigned char>(payloadLength + 2);
    // The number is stamped when the report is built; a resend writes the same report with the
    // same number.
    mReport[2] = mSequence;
    mReport[3] = opcode;
}

void KelmarClient::putWord(unsigned int offset, unsigned int value)
{
    unsigned char* at = mReport + HEADER_SIZE + offset;
    // Most significant byte first: 258 is written as 00 00 01 02.
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

unsigned int KelmarClient::answerWord(unsigned int offset) const
{
    const unsigned char* at = mAnswer + HEADER_SIZE + offset;
    return (static_cast<unsigned int>(at[0]) << 24) | (static_cast<unsigned int>(at[1]) << 16)
           | (static_cast<unsigned int>(at[2]) << 8) | at[3];
}

void KelmarClient::copyAnswerText(char* text, unsigned int maxLength) const
{
    const char* from = reinterpret_cast<const char*>(mAnswer + HEADER_SIZE);
    const std::size_t length = textLength(from, maxLength);
    // text must hold maxLength + 1 bytes for the terminating 0.
    std::memcpy(text, from, length);
    text[length] = '\0';
}

bool KelmarClient::writeReport()
{
    if (!mDevice)
        return false;
    try
    {
        // The whole report size is written, whatever length the header declares; a negative result
        // or an exception counts as failure.
        return mDevice->write(mReport, mReportSize) >= 0;
    }
    catch (...)
    {
        return false;
    }
}

bool KelmarClient::exchange(unsigned int payloadLength)
{
    // Cleared first so GetAnswerFault describes only this command.
    mFault.clear();
    // Once set, every later exchange fails here without writing; no matched answer can reset it
    // because none is awaited.
    if (mGaveUp)
    {
        setFault(L"the watch stopped answering");
        return false;
    }
    if (!writeReport())
        return false;
    int resends = 0;
    int endedWaits = 0;
    for (;;)
    {
        switch (waitForAnswer())
        {
        case WAIT_ANSWER:
            // Only an answer of more than 2 bytes whose sequence byte matches ours completes this
            // command.
            if (mAnswerLength > 2 && mAnswer[2] == mSequence)
            {
                // The watch has used this number, whatever its answer holds.
                ++mSequence;
                // A matched answer ends any run of lost answers.
                mLostAnswers = 0;
                return answerIsWellFormed(payloadLength);
            }
            // An answer to an earlier report: ask again with the identical report. A watch
            // that does not know the opcode answers this way, so it is no fault.
            if (resends == MAX_RESENDS || !writeReport())
                return false;
            ++resends;
            break;
        case WAIT_TIMEOUT:
            // Should the answer still come, its number is then an earlier one's.
            ++mSequence;
            setFault(L"no answer to opcode " + std::to_wstring(mReport[3]) + L" within "
                     + std::to_wstring(mAnswerTimeoutMs) + L" ms");
            // A matched answer in between resets the count, so only consecutive time-outs set
            // mGaveUp.
            if (++mLostAnswers >= MAX_LOST_ANSWERS)
                mGaveUp = true;
            return false;
        case WAIT_READER_ENDED:
            // mEndedEvent stays set, so each further wait returns at once unless an answer was
            // filed; after five of them the command fails.
            if (endedWaits == MAX_ENDED_WAITS)
                return false;
            ++endedWaits;
            break;
        default:
            // A HID error ends the command at once.
            return false;
        }
    }
}

bool KelmarClient::answerIsWellFormed(unsigned int payloadLength)
{
    if (mAnswer[0] != REPORT_ID)
    {
        setFault(L"answer with report id " + std::to_wstring(mAnswer[0]));
        return false;
    }
    if (mAnswer[3] != mReport[3])
    {
        setFault(L"answer with opcode " + std::to_wstring(mAnswer[3]) + L" to opcode " + std::to_wstring(mReport[3]));
        return false;
    }
    // needed is capped at the report size, so a field list longer than one report never fails on
    // length alone.
    const std::size_t needed = std::min<std::size_t>(HEADER_SIZE + payloadLength, mReportSize);
    if (mAnswerLength < needed)
    {
        setFault(L"short answer to opcode " + std::to_wstring(mReport[3]) + L": " + std::to_wstring(mAnswerLength)
                 + L" of " + std::to_wstring(needed) + L" bytes");
        return false;
    }
    return true;
}

bool KelmarClient::answerTextIsWhole(unsigned int maxLength)
{
    // For maxLength 12: 20 received bytes with a 0 at position 5 give length 5, which is less than
    // 20, so the text is whole. 8 received bytes without a 0 give length 8, neither less than 8
    // nor equal to 12, so the text is cut.
    const std::size_t received = mAnswerLength > HEADER_SIZE ? mAnswerLength - HEADER_SIZE : 0;
    const char* from = reinterpret_cast<const char*>(mAnswer + HEADER_SIZE);
    const std::size_t length = textLength(from, std::min<std::size_t>(received, maxLength));
    // Ended by a 0 that came, or as long as the room for it.
    if (length < received || length == maxLength)
        return true;
    setFault(L"short answer to opcode " + std::to_wstring(mReport[3]) + L": text cut at "
             + std::to_wstring(mAnswerLength) + L" bytes");
    return false;
}

void KelmarClient::setFault(const std::wstring& fault) { mFault = fault; }

// Zero or negative becomes 0, which waitForAnswer takes as no time-out.
void KelmarClient::SetAnswerTimeout(int milliseconds) { mAnswerTimeoutMs = milliseconds > 0 ? milliseconds : 0; }

std::wstring KelmarClient::GetAnswerFault() const { return mFault; }

// Success needs a well-formed answer of 20 payload bytes and a status word of 0.
int KelmarClient::statusCommand() { return exchange(STATUS_ANSWER) && answerWord(STATUS_OFFSET) == 0 ? 1 : 0; }

int KelmarClient::waitForAnswer()
{
    // Without a running reader nothing can deliver an answer.
    if (!mReader.joinable())
        return WAIT_HID_ERROR;
    std::unique_lock<std::mutex> lock(mMutex);
    const auto ready = [this] { return mAnswerEvent || mEndedEvent || mErrorEvent; };
    // Without a time-out a silent watch blocks until the link fails; the connection's watchdog
    // tells the user meanwhile.
    if (mAnswerTimeoutMs <= 0)
        mSignal.wait(lock, ready);
    else if (!mSignal.wait_for(lock, std::chrono::milliseconds(mAnswerTimeoutMs), ready))
        return WAIT_TIMEOUT;
    if (mAnswerEvent)
    {
        // Only the answer flag is consumed; the ended and error flags stay set for later waits.
        // The slot is copied out under the lock so the reader can refill it.
        mAnswerEvent = false;
        std::memcpy(mAnswer, mReplySlot, MAX_REPORT_SIZE);
        mAnswerLength = mReplyLength;
        return WAIT_ANSWER;
    }
    return mEndedEvent ? WAIT_READER_ENDED : WAIT_HID_ERROR;
}

int KelmarClient::waitForNotification(Notification& notification,
                                      const std::chrono::steady_clock::time_point* deadline)
{
    if (!mReader.joinable())
        return WAIT_HID_ERROR;
    std::unique_lock<std::mutex> lock(mMutex);
    const auto ready = [this] { return mNotificationEvent || mEndedEvent || mErrorEvent; };
    if (!deadline)
        mSignal.wait(lock, ready);
    else if (!mSignal.wait_until(lock, *deadline, ready))
        return WAIT_TIMEOUT;
    // As in waitForAnswer, only the notification flag is consumed.
    if (mNotificationEvent)
    {
        mNotificationEvent = false;
        std::memcpy(notification.mPayload, mNotificationSlot + HEADER_SIZE, Notification::SIZE);
        return WAIT_NOTIFICATION;
    }
    return mEndedEvent ? WAIT_READER_ENDED : WAIT_HID_ERROR;
}

void KelmarClient::readerLoop()
{
    unsigned char buffer[MAX_REPORT_SIZE];
    for (;;)
    {
        int count = -1;
        try
        {
            // An exception counts as a read error, since count stays -1.
            count = mDevice->readTimeout(buffer, mReportSize, READ_TIMEOUT_MS);
        }
        catch (...)
        {
        }
        if (count > 0)
        {
            // A short report must not carry bytes of an earlier one into the slot.
            const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(count), mReportSize);
            std::memset(buffer + used, 0, MAX_REPORT_SIZE - used);
            // The byte at the opcode position decides the slot.
            if (buffer[3] == NOTIFICATION_MARK)
            {
                deliver(buffer, used, mNotificationSlot, mNotificationLength, mNotificationEvent);
                std::this_thread::sleep_for(NOTIFICATION_PAUSE);
            }
            else
            {
                deliver(buffer, used, mReplySlot, mReplyLength, mAnswerEvent);
            }
        }
        else if (count < 0)
        {
            // On an error the reader ends unless stopping. The thread stays joinable, so waits
            // keep seeing mErrorEvent rather than a missing reader.
            signalFromReader(mErrorEvent);
            if (!mStop)
                return;
        }
        // A read that timed out with 0 bytes lands here, and only mStop is checked.
        if (mStop)
        {
            signalFromReader(mEndedEvent);
            return;
        }
    }
}

void KelmarClient::deliver(const unsigned char* report, std::size_t length, unsigned char* slot,
                           std::size_t& slotLength, bool& event)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The whole buffer is copied with its zeroed tail; an answer not yet consumed is
        // overwritten by a newer one in the same slot.
        std::memcpy(slot, report, MAX_REPORT_SIZE);
        slotLength = length;
        event = true;
    }
    // Waiters are woken after the lock is released, and each one rechecks its own predicate.
    mSignal.notify_all();
}

void KelmarClient::signalFromReader(bool& event)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        event = true;
    }
    mSignal.notify_all();
}
