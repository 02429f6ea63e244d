#include "support/stand-in-tools.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace gorvan::testing {

void installStandInTool(const TempDir& root, const std::string& absolutePath, const std::string& then)
{
    const std::string log = root.file("tool-calls.log");
    root.write(absolutePath,
        "#!/bin/sh\n"
        "{ printf '%s\\0' '" + absolutePath + "' \"$@\"; printf '\\n'; } >> '" + log + "'\n" + then + "\n");
    ::chmod(root.file(absolutePath).c_str(), 0755);
}

std::vector<std::vector<std::string>> toolCalls(const TempDir& root)
{
    std::ifstream in(root.file("tool-calls.log"), std::ios::binary);
    std::vector<std::vector<std::string>> calls;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> call;
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = line.find('\0', start)) != std::string::npos; start = end + 1)
            call.push_back(line.substr(start, end - start));
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace gorvan::testing
