#include "gsm/KModemUblox.h"

#include "gsm/KGsmModem.h"

KATCommandQueue& KModemUblox::EnableCallStatusReporting() {
    NotImplemented();
    Enqueue("AT+UCALLSTAT=1", 5000);
    return commands;
}

KATCommandQueue& KModemUblox::RequestSignalStrength(ModemResponseHandler handler) {
    NotImplemented();
    Enqueue("AT+CSQ", handler, 30000);
    return commands;
}

// Radio off, the new slot written, line 20 pulsed; the modem resets itself
// when the last command completes. Only two bits are written.
KATCommandQueue& KModemUblox::FlipSimCardGPIO(bool, int sim) {
    NotImplemented();
    const int slot = sim + 1;
    Enqueue("AT+CFUN=0", 30000);
    Enqueue(rozozi::fstring("AT+UGPIOW=21,%i;+UGPIOW=23,%i", slot & 1, (slot >> 1) & 1), 30000);
    Enqueue("AT+UGPIOW=20,0", 30000);
    Enqueue("AT+UGPIOW=20,1", 30000);
    Enqueue("AT+UGPIOW=20,0", &KGsmModem::ModemSimCardResetHandler, 5000);
    return commands;
}

KATCommandQueue& KModemUblox::DisableRF() {
    NotImplemented();
    Enqueue("AT+CFUN=0", 30000);
    return commands;
}

KCallEventResult KModemUblox::HandleCallEvent(KATEventParser& parser, ModemCallState) {
    KCallEventResult result;
    if (!parser.GetParam(1))
        return result;
    const int id = parser.GetParam(0) ? parser.GetNumber(0) : -1;
    switch (parser.GetNumber(1)) {
    case 0: result.state = mcsSingleActive; break;
    case 2:
    case 3: result.state = mcsCalling; break;
    case 4: result.state = mcsWaiting; break;
    case 5: result.waitingCall = true; break;
    case 6: result.state = mcsIdle; break;
    default: break;
    }
    if (id != 1)
        result.state = mcsInvalidState;
    return result;
}

bool KModemUblox::HasSimDetection() { return true; }
bool KModemUblox::NeedRecursiveDataRecovery() { return true; }

KATCommandQueue& KModemUblox::CheckSmsStorageZero() {
    NotImplemented();
    if (smsOnStorageZero) {
        smsOnStorageZero = false;
        Enqueue("AT+CMGR=0", 30000);
    }
    return commands;
}

void KModemUblox::CheckSmsStorageZero(const char* index) {
    smsOnStorageZero = index && atoi(index) == 0;
}

bool KModemUblox::SmsOnStorageZero() { return smsOnStorageZero; }

// A registration search during a call is not a registration error.
bool KModemUblox::IgnoreCREGSearching(bool inCall) { return inCall; }

ModemDevice KModemLisa::DiscoverModel(KATEventParser& parser) {
    return DiscoverByFirst(parser, "LISA", mdLisa);
}

KATCommandQueue& KModemLisa::QueryModemGPIOs() {
    NotImplemented();
    Enqueue("AT+UGPIOC=20,0;+UGPIOC=21,0;+UGPIOC=23,0", 5000);
    Enqueue("AT+UGPIOC=24,1;+UGPIOC=58,1", 5000);
    Enqueue("AT+UGPIOR=24;+UGPIOR=58", mdsInitModem, 5000);
    return commands;
}

KATCommandQueue& KModemLisa::ConfigureAudio() {
    NotImplemented();
    Enqueue("AT+USPM=5,5,0,0,2", 5000);
    Enqueue("AT+UI2S=0,1,1,0,0", 5000);
    Enqueue("AT+USPM=0,0,0,0,2", 5000);
    Enqueue("AT+USTN=0,0", 5000);
    return commands;
}

// Reads and clears the status-report store.
KATCommandQueue& KModemLisa::CleanSecondaryStorage() {
    NotImplemented();
    Enqueue("AT+CPMS=\"SR\"", 30000);
    Enqueue("AT+CMGL=0", 30000);
    Enqueue("AT+CMGD=0,1", 30000);
    Enqueue("AT+CPMS=\"MT\"", 30000);
    return commands;
}

KATCommandQueue& KModemLisa::CleanSmsStorage() {
    NotImplemented();
    Enqueue("AT+CMGD=0,1", 30000);
    return commands;
}

KATCommandQueue& KModemLisa::EraseCurrentSms(unsigned) { return NotImplemented(); }

KRegistryResult KModemLisa::CREGParser(KATEventParser& parser) { return CREGParser3G(parser); }

bool KModemLisa::CheckGPIOIndex(unsigned char gpio) { return gpio == 58; }

// With two +CEER parameters the cause is the second.
int KModemLisa::AdjustCEERParam(int count) { return count > 1 ? 1 : 0; }

ModemDevice KModemLeon::DiscoverModel(KATEventParser& parser) {
    return DiscoverByFirst(parser, "LEON", mdLeon);
}

KATCommandQueue& KModemLeon::QueryModemGPIOs() {
    NotImplemented();
    Enqueue("AT+UGPIOC=20,0;+UGPIOC=21,0;+UGPIOC=23,0", 5000);
    Enqueue("AT+UGPIOC=24,1;+UGPIOC=18,1", 5000);
    Enqueue("AT+UGPIOR=24;+UGPIOR=18", mdsInitModem, 5000);
    return commands;
}

KATCommandQueue& KModemLeon::ConfigureAudio() {
    NotImplemented();
    Enqueue("AT+USPM=0,0,0,0", 5000);
    Enqueue("AT+UI2S=0,1,1", 5000);
    Enqueue("AT+USPM=2,4,0,0", 5000);
    return commands;
}

// Asked for by no step of the modem; it empties the list like the others.
KATCommandQueue& KModemLeon::EnableLeonDebugMode() {
    NotImplemented();
    Enqueue("AT+XL1SET=\"L 0 L\"", 5000);
    Enqueue("AT", &KGsmModem::InitHandler, mdsInitModem, 5000);
    return commands;
}

bool KModemLeon::CheckGPIOIndex(unsigned char gpio) { return gpio == 18; }
