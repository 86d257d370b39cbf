/*
 * Builds a text line from the modem's identity and adds it to the system summary through KGsmHost,
 * with null strings written as empty.
 */
#include "gsm/KModemDescriptor.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"
#include "gsm/KGsmHost.h"

std::atomic<bool> KModemDescriptor::ModemDescriptionSessionStarted{false};

void KModemDescriptor::Describe(unsigned device, unsigned channel, const char* model,
                                const char* fwVersion, const char* serial) {
    if (described || !KGsmHost::Running())
        return;
    try {
        // exchange sets the flag and returns the old value in one step, so two channels describing
        // themselves at once cannot both add the header.
        if (!ModemDescriptionSessionStarted.exchange(true))
            KGsmHost::AddToSysInfo("Modems report\n--------------------\n");
        rozozi::kstring line;
        line.AppendFormat("Device: %u Channel: %02d  ", device, static_cast<int>(channel));
        line.AppendFormat("Model: %s ", model ? model : "");
        line.AppendFormat("Fw Version: %s ", fwVersion ? fwVersion : "");
        line.AppendFormat("Serial: %s ", serial ? serial : "");
        KGsmHost::AddToSysInfo(line);
        // Set last, so a KBaseException leaves it false and a later call tries again.
        described = true;
    } catch (const KBaseException& failure) {
        KLogger::InternalLog(klWarning, "Modem description not written: %s", failure.what());
    }
}
