// The crash handler in a forked child: a fatal signal leaves one ".dmp" file and the child still
// dies of its signal; a request to end (SIGTERM) leaves none; uninstalling restores the default.
#include "Breakpad/ExceptionHandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string makeFolder()
{
    char name[] = "/tmp/crashhandler-XXXXXX";
    const char* made = ::mkdtemp(name);
    return made != nullptr ? std::string(made) : std::string();
}

std::vector<std::string> dumps(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

void removeFolder(const std::string& folder)
{
    for (const std::string& name : dumps(folder))
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

bool callbackSaw = false;
bool onDump(const char*, void*, bool succeeded)
{
    callbackSaw = succeeded;
    return succeeded;
}

// Runs the action in a child with the handler installed; returns the wait status.
int runChild(const std::string& folder, void (*action)())
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ExceptionHandler handler(std::wstring(folder.begin(), folder.end()), nullptr, onDump, nullptr,
                                 ExceptionHandler::HANDLER_ALL);
        action();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A real fault, written so that no compiler check catches it first: a write to a read-only page.
void segfault()
{
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    volatile int* readOnly = static_cast<volatile int*>(page);
    *readOnly = 1;
}
void abortNow() { std::abort(); }
void terminateNow() { ::raise(SIGTERM); }
void fpeRaised() { ::raise(SIGFPE); }
}

TEST(CrashHandler, FatalSignalsLeaveOneDumpAndStillEndTheProcess)
{
    struct Case
    {
        const char* name;
        void (*action)();
        int signal;
    };
    const Case cases[] = {{"segmentation fault", segfault, SIGSEGV},
                          {"abort", abortNow, SIGABRT},
                          {"raised SIGFPE", fpeRaised, SIGFPE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = makeFolder();
        ASSERT_FALSE(folder.empty());
        const int status = runChild(folder, c.action);
        // The handler that was there before ends the process: the default one by the same signal.
        struct sigaction before = {};
        ::sigaction(c.signal, nullptr, &before);
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL)
        {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        else
        {
            EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0);  // a sanitizer's report
        }
        const std::vector<std::string> names = dumps(folder);
        ASSERT_EQ(names.size(), 1u);
        std::ifstream dump(folder + "/" + names.front());
        std::stringstream text;
        text << dump.rdbuf();
        EXPECT_EQ(text.str().rfind("QSD-DUMP 1\nsignal " + std::to_string(c.signal) + "\n", 0), 0u);
        EXPECT_NE(text.str().find("\nframe 0x"), std::string::npos);
        EXPECT_NE(text.str().find("\nmaps\n"), std::string::npos);
        removeFolder(folder);
    }
}

TEST(CrashHandler, ARequestToEndLeavesNoDump)
{
    const std::string folder = makeFolder();
    const int status = runChild(folder, terminateNow);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(dumps(folder).empty());
    removeFolder(folder);
}

TEST(CrashHandler, DeletingTheHandlerRestoresWhatWasThere)
{
    struct sigaction before = {};
    ::sigaction(SIGSEGV, nullptr, &before);
    const std::string folder = makeFolder();
    {
        ExceptionHandler handler(std::wstring(folder.begin(), folder.end()), nullptr, nullptr, nullptr,
                                 ExceptionHandler::HANDLER_ALL);
        EXPECT_TRUE(handler.isInstalled());
        ExceptionHandler second(std::wstring(folder.begin(), folder.end()), nullptr, nullptr, nullptr,
                                ExceptionHandler::HANDLER_ALL);
        EXPECT_FALSE(second.isInstalled());  // one at a time
    }
    struct sigaction after = {};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    removeFolder(folder);
}
