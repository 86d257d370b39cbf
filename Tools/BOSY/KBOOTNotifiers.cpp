#include "Tools/BOSY/KBOOTNotifiers.h"

#include "ROzozi/KLogger.h"
#include "Tools/BOSY/BOSYService.h"

void KBOOTPPrintfNotifier::ClientStatus(const char* client, int phase) {
    BOSYService::Logger().Trace("Client %s boot phase: %i", client, phase);
}

void KTFTPPrintfNotifier::ClientStatus(const char* client, int status, const char* text) {
    BOSYService::Logger().Trace("Client %s tftp phase: %02i %s", client, status, text);
}
