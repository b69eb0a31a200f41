// The dump-to-text tool: prints one crash dump of this program for a person. Installed beside
// the program (SystemConfig::GetMinidumpDumpExePath); the crash-report dialog runs it with the
// dump's path as its one argument and keeps its standard output beside the dump.
#include "Breakpad/DumpText.h"

#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The dump folder may hold links that others left: only a regular file at the name itself is
// read, and no further than a dump of ours can reach.
bool readDump(const std::string& aPath, std::string& aBytes)
{
    const int fd = ::open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char block[64 * 1024];
    while (ok && aBytes.size() <= DumpText::MAX_DUMP_BYTES)
    {
        const ssize_t got = ::read(fd, block, sizeof(block));
        if (got == 0)
            break;
        ok = got > 0;
        if (ok)
            aBytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "QueltoDumpText") << " <dump file>\n";
        return 1;
    }
    const std::string path = argv[1];
    std::string bytes;
    if (!readDump(path, bytes))
    {
        std::cerr << "cannot read " << path << "\n";
        return 2;
    }
    std::istringstream dump(bytes);
    DumpText text;
    std::string error;
    if (!text.parse(dump, error))
    {
        std::cerr << path << ": " << error << "\n";
        return 2;
    }
    std::cout << "Crash dump: " << path << "\n";
    text.print(std::cout);
    std::cout.flush();
    return std::cout ? 0 : 3;
}
