// Process entry: one executable plays the desktop app, the guard
// ("--daemon") and the clean-up ("--uninstall-cleanup"), chosen from the
// command line.

#include <string>
#include <vector>

#include "guard/daemon-start.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    return gorvan::runProcessRole(arguments);
}
