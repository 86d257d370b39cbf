#include "gsm/KModemTelit.h"

#include "gsm/KGsmModem.h"

KATCommandQueue& KModemTelit::QueryModemGPIOs() {
    NotImplemented();
    Enqueue("AT#GPIO=2,1,1;#GPIO=3,0,1", &KGsmModem::InitHandler, mdsInitModem, 30000);
    return commands;
}

KATCommandQueue& KModemTelit::EnableCallStatusReporting() {
    NotImplemented();
    Enqueue("AT#ECAM=1", 5000);
    return commands;
}

KATCommandQueue& KModemTelit::EnableSimDetection() {
    NotImplemented();
    Enqueue("AT#QSS=1", 30000);
    return commands;
}

// The line of the slot being left goes off at once; the new one comes on
// with GPIOCallBack, 3000 ms later.
KATCommandQueue& KModemTelit::FlipSimCardGPIO(bool, int sim) {
    return TurnOffGPIO(sim == 0 ? 3 : 2);
}

KATCommandQueue& KModemTelit::GPIOCallBack(bool, int sim) { return EnableSimCardGPIO(sim); }

KATCommandQueue& KModemTelit::EnableSimCardGPIO(int sim) { return TurnOnGPIO(sim == 0 ? 2 : 3); }

KATCommandQueue& KModemTelit::CleanSmsStorage() {
    NotImplemented();
    Enqueue("AT+CMGD=1,1", 50000);
    return commands;
}

// Read messages are deleted together by CleanSmsStorage.
KATCommandQueue& KModemTelit::EraseCurrentSms(unsigned) { return NotImplemented(); }

KCallEventResult KModemTelit::HandleCallEvent(KATEventParser& parser, ModemCallState current) {
    KCallEventResult result;
    if (!parser.GetParam(1))
        return result;
    const int id = parser.GetParam(0) ? parser.GetNumber(0) : -1;
    switch (parser.GetNumber(1)) {
    case 0:
        if (current != mcsIdle)
            result.state = mcsIdle;
        break;
    case 1:
    case 2: result.state = mcsCalling; break;
    case 3: result.state = mcsSingleActive; break;
    case 5: result.waitingCall = true; break;
    case 6: result.state = mcsWaiting; break;
    default: break;
    }
    // Only the first call changes the call state.
    if (id != 0)
        result.state = mcsInvalidState;
    return result;
}

bool KModemTelit::HasSimDetection() { return true; }
bool KModemTelit::NeedRecursiveDataRecovery() { return true; }

KATCommandQueue& KModemTelit::CheckIncomingCall() {
    NotImplemented();
    Enqueue("AT+CLCC", &KGsmModem::CheckCallHandler, 30000);
    return commands;
}

KATCommandQueue& KModemTelit::TurnOffGPIO(int line) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT#GPIO=%d,0,1", line), 30000);
    return commands;
}

KATCommandQueue& KModemTelit::TurnOnGPIO(int line) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT#GPIO=%d,1,1", line), 30000);
    return commands;
}

ModemDevice KModemTelitHE910::DiscoverModel(KATEventParser& parser) {
    return DiscoverByFirst(parser, "HE910", mdHE910);
}

KATCommandQueue& KModemTelitHE910::ConfigureAudio() {
    NotImplemented();
    Enqueue("AT#DVI=1,2,1", 30000);
    Enqueue("AT#DVIEXT=0,0,0,0,1", 30000);
    Enqueue("AT#HSMICG=3", 30000);
    return commands;
}

KRegistryResult KModemTelitHE910::CREGParser(KATEventParser& parser) {
    return CREGParser3G(parser);
}

ModemDevice KModemTelitGE910::DiscoverModel(KATEventParser& parser) {
    return DiscoverByFirst(parser, "GE910", mdGE910);
}

KATCommandQueue& KModemTelitGE910::ConfigureAudio() {
    NotImplemented();
    Enqueue("AT#DVI=1,1,1", 30000);
    Enqueue("AT#DVIEXT=0,0,0,0,1", 30000);
    return commands;
}

KRegistryResult KModemTelitGE910::CREGParser(KATEventParser& parser) {
    return CREGParser2G(parser);
}
