// isdn2cap: turns an ISDN stack trace into a pcap file of IUA messages.
#include "Tools/isdn2cap/ISDNLogPCapConverter.h"

int main(int argc, char** argv) {
    return isdn2cap::Run(argc, argv);
}
