#pragma once

#include <string>

// Writes a dump file when the process crashes: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT; never SIGTERM or SIGINT, which are requests to end) is caught on an alternate stack,
// a ".dmp" file is written into the dump folder with async-signal-safe calls only, the callbacks
// run, and the signal is raised again with the handler that was there before, so the process still
// ends as it would have.
//
// The dump is text: a header line "QSD-DUMP 1", then "signal", "code", "address", "pid" and
// "time" lines, the raw return addresses of the crashing thread ("frame 0x...") and a copy of the
// process's memory map. Only one handler is installed at a time; deleting it restores what was
// there before.
class ExceptionHandler
{
public:
    // Called first at a crash; false skips the dump.
    using FilterCallback = bool (*)(void* context);
    // Called after the dump attempt with its path (empty when none) and whether it was written.
    using MinidumpCallback = bool (*)(const char* dumpPath, void* context, bool succeeded);

    enum HandlerType { HANDLER_NONE = 0, HANDLER_SIGNALS = 1, HANDLER_ALL = 1 };

    ExceptionHandler(const std::wstring& dumpFolder, FilterCallback filter, MinidumpCallback callback, void* context,
                     int handlerTypes);
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    bool isInstalled() const;

private:
    bool iInstalled = false;
};
