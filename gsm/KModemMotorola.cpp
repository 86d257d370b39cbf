#include "gsm/KModemMotorola.h"

#include <cstring>

#include "gsm/KGsmModem.h"

KATCommandQueue& KModemMotorola::QueryModemGPIOs() {
    NotImplemented();
    Enqueue("AT+MIOC?", mdsInitModem, 5000);
    return commands;
}

KATCommandQueue& KModemMotorola::EnableErrorReporting() {
    NotImplemented();
    Enqueue("AT+CMEE=1", 5000);
    Enqueue("AT+CEER=1", 5000);
    return commands;
}

KATCommandQueue& KModemMotorola::EnableCallStatusReporting() {
    NotImplemented();
    Enqueue("AT+CLCC=1", 5000);
    Enqueue("AT+MCST=1", 5000);
    return commands;
}

KATCommandQueue& KModemMotorola::ConfigureAudio() {
    NotImplemented();
    Enqueue("AT+MADIGITAL=1", 5000);
    Enqueue("AT+MPCMC=1", 5000);
    Enqueue("AT+CRTT=8,0", 5000);
    return FixAudio();
}

KATCommandQueue& KModemMotorola::ConfigureSmsIndication() {
    NotImplemented();
    Enqueue("AT+CNMI=3,1,2,2,0", 5000);
    Enqueue("AT+CSDH=1", 5000);
    return commands;
}

KATCommandQueue& KModemMotorola::FlipSimCardGPIO(bool onObx, int) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT+MIOC=01111111,%s", onObx ? "00000001" : "01111100"), 30000);
    return commands;
}

std::string KModemMotorola::SlotTail(bool onObx, int sim) {
    const char b0 = (sim & 1) ? '1' : '0';
    const char b1 = (sim & 2) ? '1' : '0';
    std::string v = onObx ? "0000" : "1111";
    if (sim >= 0 && sim < 4)
        v[static_cast<size_t>(sim)] = onObx ? '1' : '0';
    std::string tail{v[3], v[2], v[1], v[0]};
    if (onObx)
        return tail + b0 + b1 + '0';
    return tail + '0' + b1 + b0;
}

KATCommandQueue& KModemMotorola::GPIOCallBack(bool onObx, int sim) {
    NotImplemented();
    Enqueue(rozozi::kstring("AT+MIOC=01111111,0" + SlotTail(onObx, sim)), 30000);
    return commands;
}

KATCommandQueue& KModemMotorola::OnGPIOEvent(bool onObx, int& sim, const char*) {
    NotImplemented();
    Enqueue(rozozi::kstring("AT+MIOD=01111111,0,0" + SlotTail(onObx, sim)),
            &KGsmModem::InitHandler, mdsInitModem, 5000);
    return commands;
}

KATCommandQueue& KModemMotorola::SendDtmf(char digit) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT+VTS=\"%c\"", digit), 30000);
    return commands;
}

KCallEventResult KModemMotorola::HandleCallEvent(KATEventParser& parser, ModemCallState current) {
    KCallEventResult result;
    if (!parser.GetParam(0))
        return result;
    switch (parser.GetNumber(0)) {
    case 1:
        if (current != mcsIdle) {
            result.state = mcsIdle;
            result.endedWhileCalling = current == mcsCalling;
        }
        break;
    case 2: result.state = mcsWaiting; break;
    case 3: result.state = mcsSingleActive; break;
    case 10: result.waitingCall = true; break;
    case 64: result.state = mcsCalling; break;
    default: break;
    }
    return result;
}

bool KModemMotorola::HasDoubleOKOnATD() { return true; }

// The registry holds no plain Motorola model, so this form is never asked.
KATCommandQueue& KModemMotorola::FixAudio() { return NotImplemented(); }

ModemDevice KModemG24::DiscoverModel(KATEventParser& parser) {
    return DiscoverByAny(parser, "MODEL=G24", mdG24);
}

// Restricted SIM access: READ BINARY (176) of 10 bytes of EF-ICCID (12258).
KATCommandQueue& KModemG24::RetrieveICCID() {
    NotImplemented();
    Enqueue("AT+CRSM=176,12258,0,0,10", &KGsmModem::ICCIDHandler, 30000);
    return commands;
}

KATCommandQueue& KModemG24::ConfigureModemCharset() {
    NotImplemented();
    Enqueue("AT+CSCS=\"8859-1\"", 5000);
    return commands;
}

// Empties the broadcast message store.
KATCommandQueue& KModemG24::CleanSecondaryStorage() {
    NotImplemented();
    Enqueue("AT+CPMS=\"BM\"", 30000);
    Enqueue("AT+CMGD=1,4", 30000);
    Enqueue("AT+CPMS=\"MT\"", 30000);
    return commands;
}

KIndicatorResult KModemG24::CINDParser(KATEventParser& parser) {
    return {parser.GetNumber(2), false};
}

bool KModemG24::CallWaitingWorkaround() { return true; }

KATCommandQueue& KModemG24::FixAudio() {
    Enqueue("AT+CKPD=e", 5000);
    return commands;
}

ModemDevice KModemG30::DiscoverModel(KATEventParser& parser) {
    return DiscoverByAny(parser, "MODEL=G30", mdG30);
}

void KModemG30::UpdateAudioFix(const std::string& revision) {
    if (revision == "G30_G_00.02.0CD")
        audioFixMode = 1;
    else if (revision == "G30_G_00.02.30R" || revision == "G30_G_00.02.38R" ||
             revision == "G30_G_00.02.39R")
        audioFixMode = 2;
    else
        audioFixMode = 0;
}

KATCommandQueue& KModemG30::OnGPIOEvent(bool onObx, int& sim, const char* report) {
    const size_t length = report ? strlen(report) : 0;
    auto setFromEnd = [&](size_t back) { return length >= back && report[length - back] == '1'; };
    const int r1 = setFromEnd(1), r2 = setFromEnd(2), r3 = setFromEnd(3);
    sim = onObx ? 2 * r2 + r3 : 2 * r2 + r1;
    return KModemMotorola::OnGPIOEvent(onObx, sim, report);
}

KATCommandQueue& KModemG30::MakeCall(const char* number, bool hideCallerId) {
    NotImplemented();
    commands.Enqueue(ATFifoElement(rozozi::fstring("AT+CLIR=%s", hideCallerId ? "1" : "2"),
                                   &KGsmModem::GenericHandler, acpHigh, 30000));
    commands.Enqueue(ATFifoElement(rozozi::fstring("ATD%s;", number ? number : ""),
                                   &KGsmModem::MakeCallHandler, acpHigh, 180000));
    return commands;
}

bool KModemG30::SMSErasingWorkaround(bool readingInProgress) { return readingInProgress; }
bool KModemG30::CheckSMSLengthParam(unsigned length) { return length != 0; }

bool KModemG30::DelayOnSmsArrive(KATEventParser& parser, bool first) {
    pendingSmsLine = std::string("+CMTI: ") + parser.GetSafeParam(0) + "," + parser.GetSafeParam(1);
    return first;
}

KATCommandQueue& KModemG30::FixAudio() {
    if (audioFixMode == 0)
        return commands;
    Enqueue(rozozi::fstring("AT+MMICG=%d", audioFixMode == 1 ? 3 : 0), 30000);
    Enqueue(rozozi::fstring("AT+CLVL=%d", audioFixMode == 1 ? 2 : 1), 30000);
    Enqueue("AT+MAHF=3,61,63,2200,250,8,5,150,0,0,500,256,768,2560",
            &KGsmModem::AudioMAHFWorkaroundHandler, 30000);
    Enqueue("ATS96=3", 30000);
    return commands;
}
