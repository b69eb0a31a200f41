/*
 * Emulates the watch's command set against a folder on disk, so the connection can be tested
 * without a device. Each file id maps to a file in that folder named by its id text, and mHandles
 * keeps one entry per id known to the emulated watch, with separate write and read descriptors.
 * Only ids that have an entry can be opened for reading, closed or deleted; the constructor,
 * DirList, FileCreate and takeRestAnswer add entries. Identity values come from a JSON "devinfo"
 * file read once at construction. The golf payload and REST prod replies are kept as small state
 * held between calls.
 */
#include "Tether/KelmarTestClient.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/KelmarOpcode.h"

#include "TarrowBase/Logger.h"

#include <json/json.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// The largest chunk one FileAppend or FileRead moves; masking a length with 0xFF leaves any length
// up to this value unchanged.
const int MAX_CHUNK = 255;
// The first time word is kept below this modulus, so that with the second word at 0 the reading
// side rebuilds the same number.
const unsigned int TIME_MODULUS = 0x7FFFFFFF;
// Given a new device description, a reboot drops this file too.
const unsigned int REBOOT_RESET_FILE_ID = 0x000000F0;

// Golf payload states reported by GetPayloadStatus: FileClose of the payload sets processing, and
// RunTest sets done.
const int PAYLOAD_FINISHING = 5;
const int PAYLOAD_PROCESSING = 6;
const int PAYLOAD_DONE = 7;
// The total given with every status poll while the payload is not finishing.
const unsigned int PAYLOAD_POLL_TOTAL = 5;

void print(const std::string& line) { std::cout << line << std::endl; }

std::string hexText(unsigned int value) { return FitnessFileInfo::NumberToText(value, 16, 0); }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The device description and the volume status are a few bytes; anything longer is no such file.
const std::size_t MAX_DESCRIPTION_BYTES = 64 * 1024;

// Logs why a path was not served. The path is taken in the local 8-bit encoding and the reason as
// Latin-1.
void refuse(const std::string& path, const std::string& why)
{
    Logger::LogWarning("KelmarTestClient", QStringLiteral("Refused %1: %2")
                                               .arg(QString::fromLocal8Bit(path.c_str()), QString::fromLatin1(why.c_str())));
}

// Why the entry is no file to serve; empty when it is one.
std::string unservable(const struct stat& status)
{
    // The check on the link comes first, because S_ISREG is false for a link too and would give
    // the less exact reason.
    if (S_ISLNK(status.st_mode))
        return "a symbolic link";
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    // The size is compared unsigned so that a negative st_size cannot pass the limit.
    if (static_cast<unsigned long long>(status.st_size) > FitnessFileInfo::MAX_FILE_SIZE)
        return "larger than a watch holds";
    return std::string();
}

// The size of the regular file at path; 0 for anything else (a link is not followed), which is
// refused with a log line.
unsigned int fileSize(const std::string& path)
{
    // lstat reports on a link itself, so a link is refused rather than measured through.
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return 0;
    const std::string why = unservable(status);
    if (!why.empty())
    {
        refuse(path, why);
        return 0;
    }
    // The cast cannot lose bits for a file that passed the MAX_FILE_SIZE check, provided that
    // limit fits in unsigned int.
    return static_cast<unsigned int>(status.st_size);
}

// Opens the regular file at path without following a link and without waiting on a FIFO or
// device; -1, with a log line for anything but a missing file, otherwise.
int openServable(const std::string& path, int flags)
{
    // O_NONBLOCK keeps open from hanging on a FIFO with no writer before the fstat check can
    // refuse it. O_NOFOLLOW makes a link in the last path part fail with ELOOP. The mode matters
    // only when O_CREAT is given.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        // A missing file is an ordinary answer (no such id on the watch), so only other failures
        // are logged.
        if (errno == ELOOP)
            refuse(path, "a symbolic link");
        else if (errno != ENOENT)
            refuse(path, std::strerror(errno));
        return -1;
    }
    struct stat status;
    // fstat looks at the descriptor actually opened, so the object checked is the one that is
    // served.
    const std::string why = ::fstat(fd, &status) == 0 ? unservable(status) : std::string(std::strerror(errno));
    if (!why.empty())
    {
        refuse(path, why);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Creates or empties the regular file at path; -1 when something else stands there.
int createServable(const std::string& path)
{
    // The file is emptied with ftruncate after openServable has checked it, rather than with
    // O_TRUNC at open time, so nothing else standing at that path is truncated.
    const int fd = openServable(path, O_WRONLY | O_CREAT);
    if (fd >= 0 && ::ftruncate(fd, 0) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd)
{
    // Safe to call twice, because the descriptor is set to -1 after it is closed.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Whole reads and writes of a regular file, resumed after signals.
std::size_t readFd(int fd, char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length)
    {
        // Returns fewer bytes than asked at end of file or on an error; callers cannot tell these
        // two cases apart.
        const ssize_t count = ::read(fd, buffer + done, length - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

bool writeFd(int fd, const char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t count = ::write(fd, data + done, length - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated as a failure, so the loop cannot spin without making
        // progress.
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// A small regular file whole; nullopt when it is missing, refused or too long.
std::optional<std::string> readDescription(const std::string& path)
{
    const int fd = openServable(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    // The buffer is one byte larger than the limit, so a file longer than the limit fills it and
    // is detected by the size check below.
    std::string text(MAX_DESCRIPTION_BYTES + 1, '\0');
    text.resize(readFd(fd, &text[0], text.size()));
    ::close(fd);
    if (text.size() > MAX_DESCRIPTION_BYTES)
    {
        refuse(path, "too long");
        return std::nullopt;
    }
    return text;
}

// The entry names of a folder, sorted so that listings do not depend on the file system.
std::optional<std::vector<std::string>> folderNames(const std::string& folder)
{
    std::error_code error;
    std::vector<std::string> names;
    // The error_code forms of the constructor and increment do not throw. An error at any step
    // ends the loop, and nothing is returned even if some names were already read.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<long long> int64Member(const Json::Value& object, const char* name)
{
    const Json::Value& value = object[name];
    if (!value.isInt64())
        return std::nullopt;
    return value.asInt64();
}

unsigned int reverseBytes(unsigned int value)
{
    // Swaps the byte order of a 32-bit value, for example 0x12345678 becomes 0x78563412.
    return (value << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

// 0 when no decimal number starts at pos.
unsigned int decimalAt(const std::string& text, size_t pos)
{
    unsigned int value = 0;
    if (pos >= text.size())
        return 0;
    // from_chars stops at the first non-digit, so "42 17" gives 42. It also fails, giving 0, on a
    // leading blank, a sign or an overflowing value.
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}
}

KelmarTestClient* KelmarTestClient::create(const std::string& folder, const std::wstring& muid)
{
    // An empty folder or muid gives no client.
    if (folder.empty() || muid.empty())
        return nullptr;
    std::string name;
    for (const wchar_t c : muid)
    {
        // Only ASCII letters, digits, '_' and '-' are accepted, so the muid can never add a '/' or
        // "." part to the folder path.
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')
            || c == L'_' || c == L'-';
        if (!plain)
            return nullptr;
        name.push_back(static_cast<char>(c));
    }
    // Allocated with new; the folder is the base folder joined with the checked name.
    return new KelmarTestClient(name, folder + "/" + name);
}

bool KelmarTestClient::isEmulatedMuid(const std::wstring& muid) { return muid.rfind(L"SYSTEST", 0) == 0; }

KelmarTestClient::KelmarTestClient(const std::string& muid, const std::string& folderPath)
    : mMuid(muid)
    , mFolderPath(folderPath)
{
    // The remaining time words keep their default values.
    print("Create KelmarTestClient");
    // The connection reads second word * 0x7FFFFFFF + first word; keeping the second at 0
    // makes that the time itself.
    mTime[0] = static_cast<unsigned int>(std::time(nullptr) % TIME_MODULUS);
    // A missing, refused or unparsable devinfo file leaves every identity value at its default.
    readDeviceInfo();
    // The preferences and settings can be opened before any listing.
    for (const unsigned int id : {FitnessFileInfo::PREFERENCES_ID, FitnessFileInfo::SETTINGS_ID})
        mHandles.try_emplace(id);
}

KelmarTestClient::~KelmarTestClient()
{
    print("Destroy KelmarTestClient");
    closeHandles();
    mHandles.clear();
}

std::string KelmarTestClient::pathOf(const std::string& name) const { return mFolderPath + "/" + name; }

std::string KelmarTestClient::filePath(unsigned int id) const { return pathOf(FitnessFileInfo::GetIdText(id)); }

KelmarTestClient::FileHandle* KelmarTestClient::findHandle(unsigned int id)
{
    const auto it = mHandles.find(id);
    return it == mHandles.end() ? nullptr : &it->second;
}

void KelmarTestClient::readDeviceInfo()
{
    const std::optional<std::string> text = readDescription(pathOf("devinfo"));
    if (!text)
        return;
    Json::Value root;
    try
    {
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        // A parse that fails, or a top-level value that is not an object, keeps all defaults.
        if (!reader->parse(text->data(), text->data() + text->size(), &root, &errors) || !root.isObject())
            return;
    }
    catch (const std::exception&)
    {
        return;
    }
    // A member of the wrong kind keeps its default.
    if (const auto value = int64Member(root, "hwRev"))
        mHwRevision = static_cast<int>(*value);
    if (root["swVer"].isString())
        mSwVersion = root["swVer"].asString();
    if (const auto value = int64Member(root, "productId"))
        mProductId = reverseBytes(static_cast<unsigned int>(*value));
    if (const auto value = int64Member(root, "recoveryMode"))
        mRecoveryMode = static_cast<int>(*value);
    if (const auto value = int64Member(root, "bluetoothVer"))
        mBluetoothVersion = static_cast<int>(*value);
}

void KelmarTestClient::closeHandles()
{
    for (auto& entry : mHandles)
    {
        closeFd(entry.second.mOut);
        closeFd(entry.second.mIn);
    }
}

int KelmarTestClient::GetMaxReadLength() { return MAX_CHUNK; }

int KelmarTestClient::GetMaxWriteLength() { return MAX_CHUNK; }

HidDevice* KelmarTestClient::GetHidDevice() { return nullptr; }

// Emulated reads are not CRC-checked.
int KelmarTestClient::TryCmdSupported(int opcode) { return opcode == KELMSG_FILECRC ? 0 : 1; }

int KelmarTestClient::Command15() { return 1; }

// Both range arguments are ignored, so every id-named file is listed.
int KelmarTestClient::DirList(unsigned int, unsigned int, std::vector<DirEntry>& entries)
{
    entries.clear();
    const auto names = folderNames(mFolderPath);
    if (!names)
        return 0;
    for (const std::string& name : *names)
    {
        // Only names that start with "0x" and that TextToId accepts become entries; anything else
        // in the folder is skipped quietly.
        if (!startsWith(name, "0x"))
            continue;
        unsigned int id = 0;
        try
        {
            id = FitnessFileInfo::TextToId(name);
        }
        catch (const std::domain_error&)
        {
            continue;
        }
        // A refused entry is still listed, but with size 0.
        entries.push_back(DirEntry{0, id, fileSize(pathOf(name))});
        print("DirList " + name);
        // Listing registers the id, so FileOpenForRead and FileDelete accept it afterwards.
        mHandles.try_emplace(id);
    }
    return 1;
}

int KelmarTestClient::FileCreate(unsigned int id, unsigned int)
{
    const std::string path = filePath(id);
    // operator[] creates the handle when the id is new, so creating a file also registers it. The
    // size argument is ignored.
    FileHandle& handle = mHandles[id];
    // Any earlier write descriptor for the id is closed first, so a second FileCreate starts the
    // file over instead of leaking a descriptor.
    closeFd(handle.mOut);
    handle.mOut = createServable(path);
    const bool created = handle.mOut >= 0;
    print("FileCreate " + path + " " + (created ? "1" : "0"));
    return created ? 1 : 0;
}

int KelmarTestClient::FileAppend(unsigned int id, const char* data, unsigned int length)
{
    FileHandle* handle = findHandle(id);
    if (!handle || handle->mOut < 0)
        return 0;
    // The data is written whole or the call fails. A failed write may still leave part of the
    // chunk in the file.
    return writeFd(handle->mOut, data, length & 0xFF) ? 1 : 0;
}

int KelmarTestClient::FileClose(unsigned int id)
{
    FileHandle* handle = findHandle(id);
    // An id with no entry fails. A known id with nothing open succeeds.
    if (!handle)
        return 0;
    if (handle->mOut >= 0)
    {
        closeFd(handle->mOut);
        // A written golf payload is being processed.
        if (id == FitnessFileInfo::GOLF_PAYLOAD_ID)
        {
            mPayloadState = PAYLOAD_PROCESSING;
            mPollCount = 0;
        }
    }
    closeFd(handle->mIn);
    return 1;
}

// An id with no file, or a refused one, gives size 0 and a failure. An empty file is reported the
// same way.
int KelmarTestClient::FileStat(unsigned int id, DirEntry& stat)
{
    const std::string path = filePath(id);
    stat = DirEntry{0, id, fileSize(path)};
    print("FileStat " + path + " " + std::to_string(stat.mSize));
    return stat.mSize != 0 ? 1 : 0;
}

int KelmarTestClient::FileCrc(unsigned int, CrcReply& reply)
{
    reply = CrcReply{};
    return 1;
}

// The file is opened only for a registered id. An existing file whose id was never listed or
// created cannot be opened.
int KelmarTestClient::FileOpenForRead(unsigned int id)
{
    const std::string path = filePath(id);
    FileHandle* handle = findHandle(id);
    bool opened = false;
    if (handle)
    {
        closeFd(handle->mIn);
        handle->mIn = openServable(path, O_RDONLY);
        opened = handle->mIn >= 0;
    }
    print("FileOpenForRead " + path + " " + (opened ? "1" : "0"));
    return opened ? 1 : 0;
}

int KelmarTestClient::FileRead(unsigned int id, char* buffer, unsigned int length, unsigned int* received)
{
    FileHandle* handle = findHandle(id);
    if (!handle || handle->mIn < 0)
        return 0;
    // A read at end of file still returns 1, with 0 in *received.
    const std::size_t count = readFd(handle->mIn, buffer, length & 0xFF);
    if (received)
        *received = static_cast<unsigned int>(count);
    return 1;
}

int KelmarTestClient::FileDelete(unsigned int id)
{
    const std::string path = filePath(id);
    const FileHandle* handle = findHandle(id);
    bool deleted = false;
    // Deleting fails while either descriptor of the id is open, or when the id is unknown.
    if (handle && handle->mIn < 0 && handle->mOut < 0)
    {
        std::error_code error;
        deleted = fs::remove(path, error);
    }
    print("FileDelete " + path + " " + (deleted ? "1" : "0"));
    return deleted ? 1 : 0;
}

int KelmarTestClient::FormatFilesystem()
{
    print("FormatFileSystem");
    // Descriptors are closed first so that no file is held open while it is removed. The entries
    // stay, so the ids remain known after formatting.
    closeHandles();
    bool ok = true;
    std::error_code error;
    for (const auto& entry : mHandles)
    {
        // A handle whose file was never written is no failure.
        fs::remove(filePath(entry.first), error);
        // With an error_code, fs::remove clears the code on success and on a missing file, so only
        // real failures clear ok.
        ok = ok && !error;
    }
    const auto names = folderNames(mFolderPath);
    // The handle files are already removed when a listing failure returns 0 here.
    if (!names)
        return 0;
    for (const std::string& name : *names)
    {
        if (!startsWith(name, "0x"))
            continue;
        fs::remove(pathOf(name), error);
        ok = ok && !error;
    }
    return ok ? 1 : 0;
}

int KelmarTestClient::Reboot()
{
    print("Reboot");
    closeHandles();
    const std::string replacement = pathOf("devinfo.REBOOT");
    // A non-empty regular devinfo.REBOOT replaces devinfo, and the file with REBOOT_RESET_FILE_ID
    // goes with it. A failed rename is ignored.
    if (fileSize(replacement) > 0)
    {
        print("..Replace devinfo");
        std::error_code error;
        fs::rename(replacement, pathOf("devinfo"), error);
        const std::string resetFile = filePath(REBOOT_RESET_FILE_ID);
        if (fileSize(resetFile) > 0)
            fs::remove(resetFile, error);
    }
    // An empty REBOOT marker is left in the folder; the result reports only whether this marker
    // could be created.
    int marker = createServable(pathOf("REBOOT"));
    const bool created = marker >= 0;
    closeFd(marker);
    return created ? 1 : 0;
}

int KelmarTestClient::GetTime(unsigned int words[5])
{
    // The words array must hold five values.
    std::copy(std::begin(mTime), std::end(mTime), words);
    print("GetTime " + hexText(mTime[0]) + " " + hexText(mTime[1]));
    return 1;
}

int KelmarTestClient::SetTime(const unsigned int words[5])
{
    print("SetTime " + hexText(words[0]) + " " + hexText(words[1]));
    std::copy(words, words + 5, mTime);
    // The second word stays 0 so that GetTime gives the time back (see the constructor).
    mTime[1] = 0;
    return 1;
}

int KelmarTestClient::FileMount() { return 1; }

int KelmarTestClient::UpdateEphemeris(char* text)
{
    text[0] = '\0';
    return 1;
}

int KelmarTestClient::GetPayloadStatus(unsigned int status[3])
{
    unsigned int total = PAYLOAD_POLL_TOTAL;
    // A finishing payload reports done once, with total 0, and the poll count is not raised. In
    // every other state each poll raises the count: the first poll after FileClose of the payload
    // gives {6, 1, 5}.
    if (mPayloadState == PAYLOAD_FINISHING)
    {
        mPayloadState = PAYLOAD_DONE;
        total = 0;
    }
    else
    {
        ++mPollCount;
    }
    status[0] = static_cast<unsigned int>(mPayloadState);
    status[1] = static_cast<unsigned int>(mPollCount);
    status[2] = total;
    return 1;
}

int KelmarTestClient::GetHwRevision(unsigned int& revision)
{
    revision = static_cast<unsigned int>(mHwRevision);
    return 1;
}

int KelmarTestClient::GetProductId(unsigned int& id)
{
    id = mProductId;
    return 1;
}

int KelmarTestClient::GetSwVersion(char* text)
{
    // The caller's buffer must hold SW_VERSION_TEXT_SIZE bytes; a longer version is cut to fit and
    // always ends with a terminator.
    const size_t length = std::min<size_t>(mSwVersion.size(), SW_VERSION_TEXT_SIZE - 1);
    std::memcpy(text, mSwVersion.data(), length);
    text[length] = '\0';
    return 1;
}

int KelmarTestClient::GetFileVolumeStatus(unsigned int& internal, unsigned int& external)
{
    internal = 0;
    external = 0;
    // The file holds two decimal numbers separated by a blank: "42 17" gives internal 42 and
    // external 17. A missing or refused file still succeeds, with both values 0.
    const std::optional<std::string> text = readDescription(pathOf("volumeStatus"));
    if (!text)
        return 1;
    internal = decimalAt(*text, 0);
    const size_t blank = text->find(' ');
    if (blank != std::string::npos)
        external = decimalAt(*text, blank + 1);
    return 1;
}

int KelmarTestClient::GetRecoverMode(unsigned int& mode)
{
    mode = static_cast<unsigned int>(mRecoveryMode);
    return 1;
}

int KelmarTestClient::ShowVoltageVbat(BatteryReport& report)
{
    // A fixed report, whatever files the folder holds.
    report = BatteryReport{100, 100, 0, 0};
    return 1;
}

int KelmarTestClient::ShowBluetoothVersion(unsigned int& version)
{
    version = static_cast<unsigned int>(mBluetoothVersion);
    return 1;
}

int KelmarTestClient::RunTest(const char* text)
{
    // Processing the golf payload consumes the file and finishes at once.
    if (text && (std::strcmp(text, "ProcPld") == 0 || std::strcmp(text, "U ProcPld") == 0))
    {
        FileDelete(FitnessFileInfo::GOLF_PAYLOAD_ID);
        mPayloadState = PAYLOAD_DONE;
    }
    return 1;
}

bool KelmarTestClient::takeRestAnswer()
{
    // The answers move into the watch's folder: only from a real folder, and only regular files.
    const std::string folder = pathOf("rest");
    // O_NOFOLLOW with O_DIRECTORY refuses a link or a non-folder at "rest"; a missing folder just
    // means no answer is waiting.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
    {
        if (errno != ENOENT)
            refuse(folder, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
        return false;
    }
    // On success the DIR stream owns folderFd, and closedir later closes both.
    DIR* entries = ::fdopendir(folderFd);
    if (!entries)
    {
        ::close(folderFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Names are sorted so that several waiting answers are taken one per prod in name order.
    std::sort(names.begin(), names.end());
    bool taken = false;
    for (const std::string& name : names)
    {
        struct stat status;
        // fstatat relative to the open folder, without following links, checks the same entry that
        // renameat then moves.
        if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string why = unservable(status);
        if (!why.empty())
        {
            refuse(folder + "/" + name, why);
            continue;
        }
        const unsigned int response = FitnessFileInfo::REST_RESP_FILE_ID;
        // The entry moves onto the response file, replacing any earlier one. A failed rename ends
        // the search without trying later names.
        if (::renameat(folderFd, name.c_str(), AT_FDCWD, filePath(response).c_str()) != 0)
            break;
        print("REST answer " + name);
        // The response file can be opened without a new listing, as on a watch.
        mHandles.try_emplace(response);
        taken = true;
        break;
    }
    ::closedir(entries);
    return taken;
}

int KelmarTestClient::SendUiProd(const unsigned char prod[UiProd::LENGTH])
{
    unsigned int id = 0;
    // The id is read from the prod as four little-endian bytes: 01 02 03 04 gives 0x04030201.
    for (unsigned int i = 0; i < 4; ++i)
        id |= static_cast<unsigned int>(prod[UiProd::ID_OFFSET + i]) << (8 * i);
    const int kind = prod[UiProd::KIND_OFFSET];
    print("SendUiProd " + std::to_string(kind) + " " + hexText(id));
    // Every prod clears any earlier pending reply, so at most one notification waits at a time.
    mPendingProdState = 0;
    if (kind == UiProd::KIND_REST && id == FitnessFileInfo::REST_REQ_FILE_ID && takeRestAnswer())
        mPendingProdState = Notification::PROD_DONE;
    return 1;
}

// Only a REST prod with an answer waiting brings a notification; otherwise the wait times out.
int KelmarTestClient::WaitForNotification(Notification& notification, int)
{
    // The time-out is ignored and the call returns at once. The pending state is consumed, so a
    // second wait times out.
    if (mPendingProdState == 0)
        return WAIT_TIMEOUT;
    notification = Notification();
    notification.mPayload[Notification::STATE_OFFSET] = mPendingProdState;
    mPendingProdState = 0;
    return WAIT_NOTIFICATION;
}

// Reports an arrival at once without filling the notification.
int KelmarTestClient::WaitForNotificationNoTimeout(Notification&) { return 1; }
