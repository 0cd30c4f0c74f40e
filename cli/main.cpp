#include "cli/Cli.h"
#include "export/OutputFile.h"
#include "platform/Platform.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    corvane::InstallOutputSignalHandling();
    // UTF-8 on every system: on Windows the arguments come from the UTF-16 command line, so that every path
    // reaches each library whole.
    std::vector<std::string> args = corvane::platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    return corvane::RunCli(static_cast<int>(args.size()), pointers.data(), std::cout, std::cerr);
}
