// The dump-to-text tool: prints one crash dump of this program for a person. Installed beside
// the program (SystemConfig::GetMinidumpDumpExePath); the crash-report dialog runs it with the
// dump's path as its one argument and keeps its standard output beside the dump.
#include "Breakpad/DumpText.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "QueltoDumpText") << " <dump file>\n";
        return 1;
    }
    const std::string path = argv[1];
    std::ifstream dump(path, std::ios::binary);
    if (!dump)
    {
        std::cerr << "cannot read " << path << "\n";
        return 2;
    }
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
