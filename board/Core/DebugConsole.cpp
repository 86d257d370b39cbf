#include "board/Core/DebugConsole.h"

#include <cstdio>
#include <iostream>
#include <string>

void RunConsole() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        if (line[0] == 'q' || line[0] == 'Q')
            return;
        if (line[0] == ';')
            continue;
        std::cerr << "ERROR: invalid command '" << line << "', ignoring..." << std::flush;
    }
}
