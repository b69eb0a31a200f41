// The dump-to-text tool: prints one crash dump of this program for a person. Installed beside
// the program (SystemConfig::GetMinidumpDumpExePath); the crash-report dialog runs it with the
// dump's path as its one argument and keeps its standard output beside the dump.
#include "Breakpad/DumpText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The file's bytes, one more than a dump may hold at most, so that the reader still sees a file
// too large; false with the reason when it cannot be read (a folder, a device, a read error).
// Only a regular file at the name itself is read: others may leave links in the dump folder, and
// a pipe must not hold the tool (hence no blocking at the open).
bool readDump(const std::string& aPath, std::string& aBytes, std::string& aError)
{
    const int fd = ::open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        aError = errno == ELOOP ? "a symbolic link, not a file" : std::strerror(errno);
        return false;
    }
    struct stat info = {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        aError = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
    {
        ok = false;
        aError = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
    }
    aBytes.clear();
    char block[64 * 1024];
    while (ok && aBytes.size() <= DumpText::MAX_DUMP_BYTES)
    {
        const ssize_t got = ::read(fd, block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            ok = false;
            aError = std::strerror(errno);
        }
        if (got <= 0)
            break;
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
    std::string error;
    if (!readDump(path, bytes, error))
    {
        std::cerr << "cannot read " << path << ": " << error << "\n";
        return 1;
    }
    std::istringstream dump(bytes);
    DumpText text;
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
