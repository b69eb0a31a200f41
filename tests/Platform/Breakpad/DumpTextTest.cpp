// The dump-to-text reader: each raw frame as the file that holds it and the offset into that
// file, what it refuses to read, and the installed tool on a dump that our crash handler wrote in
// a crashing child.
#include "Breakpad/DumpText.h"
#include "Breakpad/ExceptionHandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// As the handler writes it: the code -6 (sent by tkill) as an unsigned 32-bit number.
const std::string HEAD = "QSD-DUMP 1\nsignal 6\ncode 4294967290\naddress 0x0\npid 77\ntime 0\n";

std::string printed(const std::string& aDump, bool* aOk = nullptr, std::string* aError = nullptr)
{
    std::istringstream in(aDump);
    DumpText text;
    std::string error;
    const bool ok = text.parse(in, error);
    if (aOk != nullptr)
        *aOk = ok;
    if (aError != nullptr)
        *aError = error;
    std::ostringstream out;
    if (ok)
        text.print(out);
    return out.str();
}

std::string makeFolder()
{
    char name[] = "/tmp/dumptext-XXXXXX";
    const char* made = ::mkdtemp(name);
    return made != nullptr ? std::string(made) : std::string();
}

std::vector<std::string> filesIn(const std::string& aFolder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(aFolder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// Runs the tool on the file, its standard output into aOut (and its standard error into aErr
// when given); the exit status.
int runTool(const std::string& aDump, const std::string& aOut, const std::string& aErr = std::string())
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int fd = ::open(aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        if (!aErr.empty())
            ::dup2(::open(aErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(QSD_DUMP_TOOL, QSD_DUMP_TOOL, aDump.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& aPath)
{
    std::ifstream in(aPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void segfault()
{
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    volatile int* readOnly = static_cast<volatile int*>(page);
    *readOnly = 1;
}
}

TEST(DumpText, EachFrameIsTheFileThatHoldsItAndTheOffsetIntoThatFile)
{
    const std::string maps = "maps\n"
                             "1000-2000 r-xp 00000000 08:01 1 /opt/quelto/Program\n"
                             "5000-9000 r-xp 00003000 08:01 2 /usr/lib/libwith space.so\n"
                             "a000-b000 rw-p 00000000 00:00 0 \n"
                             "c000-d000 r-xp 00000000 00:00 0                  [vdso]\n"
                             "not a mapping line\n";
    const struct
    {
        const char* name;
        const char* frame;
        const char* line;
    } cases[] = {
        {"in the program", "0x1234", "  0  0x0000000000001234  /opt/quelto/Program + 0x234\n"},
        {"a library at a file offset, its path with a space", "0x5010",
         "  0  0x0000000000005010  /usr/lib/libwith space.so + 0x3010\n"},
        {"the first byte past a mapping", "0x2000", "  0  0x0000000000002000  ??\n"},
        {"an anonymous mapping", "0xa100", "  0  0x000000000000a100  ??\n"},
        {"the kernel's page", "0xc010", "  0  0x000000000000c010  [vdso] + 0x10\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const std::string text = printed(HEAD + "frame " + c.frame + "\n" + maps, &ok);
        ASSERT_TRUE(ok);
        EXPECT_NE(text.find("Crashing thread, 1 frames:\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    const std::string head = printed(HEAD + "frame 0x1234\n" + maps);
    EXPECT_EQ(head.substr(0, head.find("\nCrashing")),
              "Signal: 6 (SIGABRT)\nCode: -6\nFault address: 0x0000000000000000\n"
              "Process: 77\nTime: unknown\n");
    EXPECT_NE(printed("QSD-DUMP 1\ntime 1700000000\n").find("Time: 2023-11-14 22:13:20 UTC\n"), std::string::npos);
}

TEST(DumpText, RefusesWhatIsNotADumpOfOursAndBoundsWhatItReads)
{
    const struct
    {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"another header", "MDMP\nsignal 11\n", false},
        {"cut short after its header", "QSD-DUMP 1", true},
        {"a header alone", "QSD-DUMP 1\n", true},
        {"one line without end past the bound", "QSD-DUMP 1\n" + std::string(DumpText::MAX_DUMP_BYTES, 'x'), false},
        {"numbers that are none", "QSD-DUMP 1\nsignal eleven\nframe 0xzz\nframe -1\nframe 0x\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool ok = !c.ok;
        std::string error;
        const std::string text = printed(c.text, &ok, &error);
        EXPECT_EQ(ok, c.ok) << error;
        if (ok)
            EXPECT_NE(text.find("Crashing thread, 0 frames:\n"), std::string::npos) << text;
        else
            EXPECT_FALSE(error.empty());
    }
    std::string many = HEAD;
    for (size_t i = 0; i < DumpText::MAX_FRAMES + 10; ++i)
        many += "frame 0x10\n";
    EXPECT_NE(printed(many).find("Crashing thread, 256 frames:\n"), std::string::npos);
}

TEST(DumpText, TheToolPrintsADumpThatOurCrashHandlerWrote)
{
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ExceptionHandler handler(std::wstring(folder.begin(), folder.end()), nullptr, nullptr, nullptr,
                                 ExceptionHandler::HANDLER_ALL);
        segfault();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::vector<std::string> dumps = filesIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = folder + "/" + dumps.front();
    const std::string out = folder + "/text";
    EXPECT_EQ(runTool(dump, out), 0);
    const std::string text = readFile(out);
    EXPECT_EQ(text.rfind("Crash dump: " + dump + "\nSignal: 11 (SIGSEGV)\n", 0), 0u) << text;
    EXPECT_NE(text.find("Process: " + std::to_string(pid) + "\n"), std::string::npos) << text;
    // The handler's own frames lie in our library, the crash in this program.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    EXPECT_NE(text.find(std::string(self) + " + 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("libBreakpad.so + 0x"), std::string::npos) << text;

    // What is no dump of ours is refused with 2; what cannot be read at all, with 1 and a
    // message, never an abort: a missing file, a folder, a file whose reading fails (the tool's
    // own memory file fails at offset 0, also for root), a link.
    EXPECT_EQ(runTool(out, folder + "/again"), 2);
    const std::string link = folder + "/link.dmp";
    ASSERT_EQ(::symlink(dump.c_str(), link.c_str()), 0);
    const struct
    {
        std::string input;
        std::string said;
    } unreadable[] = {
        {folder + "/missing", "No such file or directory"},
        {folder, "a folder, not a file"},
        {"/proc/self/mem", "Input/output error"},
        // Not even a link to a dump of ours: others may leave links in the dump folder.
        {link, "a symbolic link, not a file"},
    };
    for (const auto& c : unreadable)
    {
        SCOPED_TRACE(c.input);
        const std::string said = folder + "/said";
        EXPECT_EQ(runTool(c.input, folder + "/again", said), 1);
        EXPECT_EQ(readFile(said), "cannot read " + c.input + ": " + c.said + "\n");
    }
    for (const std::string& name : filesIn(folder))
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}
