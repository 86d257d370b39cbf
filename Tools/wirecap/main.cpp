// wirecap: the packet-capture service.
#include "Tools/wirecap/Service.h"

int main(int argc, char** argv) {
    return wirecap::WirecapMain(argc, argv);
}
