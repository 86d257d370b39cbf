// vx9cpassistant: learns the call-progress cadences of a line by test calls
// and writes them as a call-progress configuration document.
#include <iostream>

#include "Tools/vx9cpassistant/KAssistantProgram.h"

int main(int argc, char** argv) {
    // The API client stays started until the process ends.
    return RunAssistant(argc, argv, std::cout, std::cerr);
}
