/*
 * Installs one process-wide handler for five fatal signals and writes a text crash dump from
 * inside it. The constructor puts everything the handler touches into the global state beforehand:
 * the folder bytes, the callbacks, an alternate stack and the previous actions. The handler itself
 * only formats into stack buffers and makes plain system calls. At a crash it writes the dump,
 * reports it to the callback, restores the earlier actions and lets the signal end the process;
 * only the installing instance's destructor undoes the installation.
 */
#include "Breakpad/ExceptionHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int SIGNAL_COUNT = sizeof(FATAL_SIGNALS) / sizeof(FATAL_SIGNALS[0]);
constexpr size_t ALT_STACK_SIZE = 256 * 1024;
constexpr size_t MAX_FOLDER = 3072;
constexpr int MAX_FRAMES = 64;

// Everything the handler needs is ready before a crash: no allocation inside it.
struct State
{
    char folder[MAX_FOLDER] = {};
    ExceptionHandler::FilterCallback filter = nullptr;
    ExceptionHandler::MinidumpCallback callback = nullptr;
    void* context = nullptr;
    struct sigaction previous[SIGNAL_COUNT] = {};
    stack_t previousStack = {};
    void* stackMemory = nullptr;
    // installed tells whether any instance holds the signals; handling is set by the first crash
    // so that a second one waits.
    std::atomic<bool> installed{false};
    std::atomic<bool> handling{false};
};

State state;

// Appends text to a fixed buffer; returns the new end.
char* append(char* out, char* end, const char* text)
{
    // Stops one byte short of end so the result always ends in NUL, cutting off text that does not
    // fit; out must lie below end.
    while (*text != '\0' && out < end - 1)
        *out++ = *text++;
    *out = '\0';
    return out;
}

char* appendNumber(char* out, char* end, unsigned long long value, unsigned base)
{
    char digits[32];
    int n = 0;
    do
    {
        const unsigned digit = static_cast<unsigned>(value % base);
        // Digits come out lowest first and are copied back in reverse: 255 in base 16 gives "ff",
        // and the do-while still writes "0" for zero.
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && n < 32);
    while (n > 0 && out < end - 1)
        *out++ = digits[--n];
    *out = '\0';
    return out;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void writeLine(int fd, const char* name, unsigned long long value, unsigned base)
{
    char line[128];
    char* end = line + sizeof(line);
    char* out = append(line, end, name);
    // Example: ("pid", 1234, 10) writes "pid 1234\n" and ("address", 255, 16) writes "address
    // 0xff\n".
    out = append(out, end, base == 16 ? " 0x" : " ");
    out = appendNumber(out, end, value, base);
    out = append(out, end, "\n");
    writeAll(fd, line, static_cast<size_t>(out - line));
}

void copyMemoryMap(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    // The "maps" line marks where DumpText stops reading fields. The map is copied byte for byte
    // in blocks, and when it cannot be opened the dump has no map section.
    writeAll(fd, "maps\n", 5);
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(maps, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        writeAll(fd, buffer, static_cast<size_t>(got));
    }
    ::close(maps);
}

bool writeDump(int signal, const siginfo_t* info, char* path, size_t pathSize)
{
    char* end = path + pathSize;
    char* out = append(path, end, state.folder);
    // Example: folder /tmp/d, time 1000 and pid 42 give /tmp/d/crash-1000-42.dmp. O_EXCL refuses a
    // name that already exists, so an existing file is never overwritten; no dump is written then.
    out = append(out, end, "/crash-");
    out = appendNumber(out, end, static_cast<unsigned long long>(::time(nullptr)), 10);
    out = append(out, end, "-");
    out = appendNumber(out, end, static_cast<unsigned long long>(::getpid()), 10);
    append(out, end, ".dmp");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    writeAll(fd, "QSD-DUMP 1\n", 11);
    writeLine(fd, "signal", static_cast<unsigned long long>(signal), 10);
    // si_code is written as its unsigned 32-bit value, which DumpText::parse turns back into a
    // signed number; without siginfo, code and address are 0.
    writeLine(fd, "code", static_cast<unsigned long long>(static_cast<unsigned>(info != nullptr ? info->si_code : 0)), 10);
    writeLine(fd, "address", reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr), 16);
    writeLine(fd, "pid", static_cast<unsigned long long>(::getpid()), 10);
    writeLine(fd, "time", static_cast<unsigned long long>(::time(nullptr)), 10);
    void* frames[MAX_FRAMES];
    const int count = ::backtrace(frames, MAX_FRAMES);
    for (int i = 0; i < count; ++i)
        writeLine(fd, "frame", reinterpret_cast<unsigned long long>(frames[i]), 16);
    copyMemoryMap(fd);
    ::fsync(fd);
    ::close(fd);
    // True once the file was created, whatever the later writes did.
    return true;
}

int indexOf(int signal)
{
    for (int i = 0; i < SIGNAL_COUNT; ++i)
    {
        if (FATAL_SIGNALS[i] == signal)
            return i;
    }
    return -1;
}

void restorePrevious()
{
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        ::sigaction(FATAL_SIGNALS[i], &state.previous[i], nullptr);
}

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    // A second crash while the first is written (another thread): let the first finish.
    if (state.handling.exchange(true))
    {
        // The process ends through the first thread's signal, so this thread never needs to go on.
        for (;;)
            ::pause();
    }
    char path[MAX_FOLDER + 64] = {};
    bool written = false;
    // The filter can veto the dump, and without one a dump is always attempted. The callback runs
    // either way, with an empty path when nothing was written.
    if (state.filter == nullptr || state.filter(state.context))
        written = writeDump(signal, info, path, sizeof(path));
    if (state.callback != nullptr)
        state.callback(written ? path : "", state.context, written);
    // End as the process would have without us: the earlier handler, then the signal again.
    restorePrevious();
    const int index = indexOf(signal);
    // A previous handler that takes siginfo gets the signal directly, with no context pointer.
    // Otherwise a si_code at or below zero marks a sent or raised signal. Since the handler's mask
    // blocks it, the raised signal is delivered after return, to the restored action.
    if (index >= 0 && (state.previous[index].sa_flags & SA_SIGINFO) != 0 && state.previous[index].sa_sigaction != nullptr)
    {
        state.previous[index].sa_sigaction(signal, info, nullptr);
        return;
    }
    // A fault re-occurs when this returns; a raised or sent signal must be raised again.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT)
        ::raise(signal);
}
}

ExceptionHandler::ExceptionHandler(const std::wstring& dumpFolder, FilterCallback filter, MinidumpCallback callback,
                                   void* context, int handlerTypes)
{
    // A second instance, or one asked for no signal handling, stays uninstalled, and its
    // destructor does nothing.
    if ((handlerTypes & HANDLER_SIGNALS) == 0 || state.installed.load())
        return;
    // The folder as the file system sees it: UTF-8.
    std::string narrow;
    // Each wchar_t is taken as one code point. Example: L'é' (0xE9) becomes the two bytes 0xC3
    // 0xA9.
    for (wchar_t c : dumpFolder)
    {
        const auto code = static_cast<unsigned long>(c);
        if (code < 0x80)
            narrow += static_cast<char>(code);
        else if (code < 0x800)
            narrow += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        else if (code < 0x10000)
            narrow += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code & 0x3F))};
        else
            narrow += {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    // An empty folder, or one whose bytes and NUL would not fit in state.folder, leaves nothing
    // installed.
    if (narrow.empty() || narrow.size() >= MAX_FOLDER)
        return;
    std::memcpy(state.folder, narrow.c_str(), narrow.size() + 1);
    state.filter = filter;
    state.callback = callback;
    state.context = context;
    state.handling.store(false);

    // The first backtrace() loads what it needs; later calls inside the handler allocate nothing.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    // The alternate stack lets the handler run even when the crash came from an overflowed stack;
    // only the destructor frees it.
    state.stackMemory = ::operator new(ALT_STACK_SIZE);
    stack_t stack = {};
    stack.ss_sp = state.stackMemory;
    stack.ss_size = ALT_STACK_SIZE;
    ::sigaltstack(&stack, &state.previousStack);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // All five signals are blocked while the handler runs, so another of them in the same thread
    // waits instead of nesting.
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaddset(&action.sa_mask, FATAL_SIGNALS[i]);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        ::sigaction(FATAL_SIGNALS[i], &action, &state.previous[i]);
    state.installed.store(true);
    iInstalled = true;
}

ExceptionHandler::~ExceptionHandler()
{
    if (!iInstalled)
        return;
    // Puts back the earlier actions and alternate stack before the stack memory is freed, so no
    // handler can still run on it.
    restorePrevious();
    ::sigaltstack(&state.previousStack, nullptr);
    ::operator delete(state.stackMemory);
    state.stackMemory = nullptr;
    state.installed.store(false);
}

bool ExceptionHandler::isInstalled() const { return iInstalled; }
