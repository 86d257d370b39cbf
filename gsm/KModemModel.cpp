/*
 * Supplies the default modem dialect: standard AT commands where it has them, an empty queue or a
 * neutral answer elsewhere. Every method that returns a queue clears and refills the same member,
 * so its result has to be used before the next such call on the same object. The handler and state
 * attached to a command decide where KGsmModem continues when the answer arrives. The parsers and
 * discovery helpers turn modem answers into registration results and model names.
 */
#include "gsm/KModemModel.h"

#include <cstdlib>
#include <cstring>

#include "gsm/KGsmModem.h"

namespace {
constexpr ModemResponseHandler Generic = &KGsmModem::GenericHandler;
}

// mdGeneric means that the answer was not recognised, and OnModelId then asks the next model.
ModemDevice KModemModel::DiscoverModel(KATEventParser&) { return mdGeneric; }
void KModemModel::UpdateAudioFix(const std::string&) {}
KATCommandQueue& KModemModel::QueryModemGPIOs() { return NotImplemented(); }

KATCommandQueue& KModemModel::EnableErrorReporting() {
    NotImplemented();
    Enqueue("AT+CMEE=1", 5000);
    return commands;
}

KATCommandQueue& KModemModel::EnableCallStatusReporting() { return NotImplemented(); }
KATCommandQueue& KModemModel::ConfigureAudio() { return NotImplemented(); }

KATCommandQueue& KModemModel::ConfigureSmsIndication() {
    NotImplemented();
    Enqueue("AT+CNMI=2,1,2,2,0", 5000);
    Enqueue("AT+CSDH=1", 5000);
    return commands;
}

KATCommandQueue& KModemModel::RetrieveICCID() {
    NotImplemented();
    Enqueue("AT+CCID", 30000);
    return commands;
}

KATCommandQueue& KModemModel::ConfigureModemCharset() {
    NotImplemented();
    Enqueue("AT+CSCS=\"IRA\"", 5000);
    return commands;
}

KATCommandQueue& KModemModel::EnableLeonDebugMode() { return NotImplemented(); }
KATCommandQueue& KModemModel::EnableSimDetection() { return NotImplemented(); }

KATCommandQueue& KModemModel::RetrieveIMSI() {
    NotImplemented();
    // With mdsInitChannel the answer lets InitHandler finish the start-up and make the modem
    // ready. A model that needs recursive data recovery goes to mdsGetCIMI instead.
    Enqueue("AT+CIMI", &KGsmModem::InitHandler,
            NeedRecursiveDataRecovery() ? mdsGetCIMI : mdsInitChannel, 30000);
    return commands;
}

KATCommandQueue& KModemModel::RequestSignalStrength(ModemResponseHandler handler) {
    NotImplemented();
    Enqueue("AT+CSQ", handler, 2000);
    return commands;
}

KATCommandQueue& KModemModel::FlipSimCardGPIO(bool, int) { return NotImplemented(); }
KATCommandQueue& KModemModel::GPIOCallBack(bool, int) { return NotImplemented(); }
KATCommandQueue& KModemModel::EnableSimCardGPIO(int) { return NotImplemented(); }
KATCommandQueue& KModemModel::OnGPIOEvent(bool, int&, const char*) { return NotImplemented(); }
KATCommandQueue& KModemModel::CleanSecondaryStorage() { return NotImplemented(); }
KATCommandQueue& KModemModel::CleanSmsStorage() { return NotImplemented(); }
KATCommandQueue& KModemModel::DisableRF() { return NotImplemented(); }

KATCommandQueue& KModemModel::EraseCurrentSms(unsigned index) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT+CMGD=%u", index), &KGsmModem::SMSErasingHandler, 30000);
    return commands;
}

KATCommandQueue& KModemModel::MakeCall(const char* number, bool hideCallerId) {
    NotImplemented();
    // CLIR and the dial command share one line, so the caller ID setting goes out with its call:
    // number 123 with the ID hidden gives AT+CLIR=1;D123; and the last semicolon makes it a voice
    // call. A null number is written as empty.
    commands.Enqueue(ATFifoElement(
        rozozi::fstring("AT+CLIR=%s;D%s;", hideCallerId ? "1" : "2", number ? number : ""),
        &KGsmModem::MakeCallHandler, acpHigh, 180000));
    return commands;
}

KATCommandQueue& KModemModel::SendDtmf(char digit) {
    NotImplemented();
    Enqueue(rozozi::fstring("AT+VTS=%c", digit), 30000);
    return commands;
}

KRegistryResult KModemModel::CREGParser(KATEventParser& parser) { return CREGParser2G(parser); }

// The positions are fixed, so a modem that lists its indicators in another order needs its own
// parser.
KIndicatorResult KModemModel::CINDParser(KATEventParser& parser) {
    return {parser.GetNumber(4), parser.GetNumber(7) != 0};
}

KCallEventResult KModemModel::HandleCallEvent(KATEventParser&, ModemCallState) { return {}; }
bool KModemModel::CheckGPIOIndex(unsigned char) { return false; }
bool KModemModel::HasSimDetection() { return false; }
bool KModemModel::SMSErasingWorkaround(bool) { return false; }
bool KModemModel::CheckSMSLengthParam(unsigned) { return true; }
bool KModemModel::DelayOnSmsArrive(KATEventParser&, bool) { return false; }
bool KModemModel::NeedRecursiveDataRecovery() { return false; }
KATCommandQueue& KModemModel::CheckSmsStorageZero() { return NotImplemented(); }
void KModemModel::CheckSmsStorageZero(const char*) {}
bool KModemModel::SmsOnStorageZero() { return false; }
bool KModemModel::IgnoreCREGSearching(bool) { return false; }
int KModemModel::AdjustCEERParam(int) { return 0; }
bool KModemModel::CallWaitingWorkaround() { return false; }
KATCommandQueue& KModemModel::CheckIncomingCall() { return NotImplemented(); }
bool KModemModel::HasDoubleOKOnATD() { return false; }

void KModemModel::Enqueue(const rozozi::kstring& text, ModemResponseHandler handler,
                          ModemState state, unsigned timeout) {
    commands.Enqueue(ATFifoElement(text, handler, state, acpNormal, timeout));
}

void KModemModel::Enqueue(const rozozi::kstring& text, ModemResponseHandler handler,
                          unsigned timeout) {
    commands.Enqueue(ATFifoElement(text, handler, acpNormal, timeout));
}

void KModemModel::Enqueue(const rozozi::kstring& text, ModemState state, unsigned timeout) {
    commands.Enqueue(ATFifoElement(text, Generic, state, acpNormal, timeout));
}

void KModemModel::Enqueue(const rozozi::kstring& text, unsigned timeout) {
    commands.Enqueue(ATFifoElement(text, Generic, acpNormal, timeout));
}

void KModemModel::Enqueue(const rozozi::kstring& text, ModemResponseHandler handler,
                          ModemSmsReadState state, unsigned timeout) {
    commands.Enqueue(ATFifoElement(text, handler, state, acpNormal, timeout));
}

// Despite its name, this is also the first step of the implemented commands: it empties the shared
// queue, without which commands from the previous call would be sent again. Returned directly, it
// means that there is nothing to send.
KATCommandQueue& KModemModel::NotImplemented() {
    commands.Clear();
    return commands;
}

KATCommandQueue& KModemModel::ConfigureToneDuration(unsigned tenths) {
    NotImplemented();
    // Keeps the duration within 1 to 5 tenths: 0 becomes 1, 3 stays 3 and 12 becomes 5.
    const unsigned clamped = tenths < 1 ? 1 : (tenths > 5 ? 5 : tenths);
    Enqueue(rozozi::fstring("AT+VTD=%i", static_cast<int>(clamped)), 5000);
    return commands;
}

KATCommandQueue& KModemModel::SecondsToDisconnectCall() {
    NotImplemented();
    Enqueue("ATS7=255", 5000);
    return commands;
}

KATCommandQueue& KModemModel::RetrieveModemInfo(bool simSwitchHardware) {
    NotImplemented();
    Enqueue("AT+CGMM", mdsGetCGMN, 5000);
    Enqueue("AT+GMI", mdsGetGMI, 5000);
    Enqueue("AT+CGSN", mdsGetCGSN, 5000);
    // The only command here that is answered to InitHandler, and the last, so the start-up goes on
    // after the model, manufacturer and serial number have been asked for.
    Enqueue("AT+CGMR", &KGsmModem::InitHandler,
            simSwitchHardware ? mdsQueryModemGPIOs : mdsInitModem, 5000);
    return commands;
}

KATCommandQueue& KModemModel::DisableEcho() {
    NotImplemented();
    Enqueue("ATE0", 5000);
    return commands;
}

// 3GPP TS 27.007 7.2: a query answer carries the mode first (two or four
// parameters), an unsolicited report does not (one or three).
KRegistryResult KModemModel::CREGParser2G(KATEventParser& parser) {
    // The answer 0,1 has two parameters, so the status is the second, 1; a report of just 1 has
    // one parameter, and the status is the first.
    const bool hasMode = parser.count % 2 == 0;
    return {hasMode, parser.GetNumber(hasMode ? 1 : 0)};
}

// With the access technology: a query answer has two or five parameters.
KRegistryResult KModemModel::CREGParser3G(KATEventParser& parser) {
    // Parity does not work here: a report with status, area, cell and technology has four
    // parameters, and the mode in a query answer makes five. Four parameters thus mean a report
    // here but a query answer in CREGParser2G.
    const bool hasMode = parser.count == 2 || parser.count == 5;
    return {hasMode, parser.GetNumber(hasMode ? 1 : 0)};
}

// Matches by prefix but stores the whole first parameter as the name, so the variant after the
// prefix is kept. Without a match modelName is left as it was.
ModemDevice KModemModel::DiscoverByFirst(KATEventParser& parser, const char* prefix,
                                         ModemDevice device) {
    const char* first = parser.GetSafeParam(0);
    if (strncmp(first, prefix, strlen(prefix)) != 0)
        return mdGeneric;
    modelName = first;
    return device;
}

ModemDevice KModemModel::DiscoverByAny(KATEventParser& parser, const char* prefix,
                                       ModemDevice device) {
    bool found = false;
    // compare limits the parameter to the prefix length, so one shorter than the prefix, or empty,
    // simply does not match.
    for (const std::string& parameter : parser.params)
        found = found || parameter.compare(0, strlen(prefix), prefix) == 0;
    if (!found)
        return mdGeneric;
    modelName.clear();
    // Puts the commas back between the parameters, so A and B become A,B, and the name holds the
    // whole answer rather than just the part that matched.
    for (size_t i = 0; i < parser.params.size(); ++i)
        modelName += (i ? "," : "") + parser.params[i];
    return device;
}
