#include "board/Core/HardwareInit.h"

int main(int argc, char** argv) {
    return BoardApplicationMain(argc, argv);
}
