#include "board/Core/DebugConsole.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// One line of the console; false for the quit command.
bool RunConsoleLine(const std::string& line) {
    if (line.empty() || line[0] == ';')
        return true;
    if (line[0] == 'q' || line[0] == 'Q')
        return false;
    std::cerr << "ERROR: invalid command '" << line << "', ignoring..." << std::flush;
    return true;
}

}  // namespace

void RunConsole() {
    std::string line;
    while (std::getline(std::cin, line))
        if (!RunConsoleLine(line))
            return;
}

void RunDirectCommand(const std::string& line) {
    RunConsoleLine(line);
}
