// The lines a GSM modem sends, past the parser that cuts them: the modem's
// handlers of the state it is in (start-up and its queries, the SIM and
// the network, calls, SMS listing, reading and sending, USSD), through
// each dialect that the manufacturer's answer selects. The modem's owner
// stands in for the GSM channel and takes every command it writes. The
// process runs on a virtual clock that never moves, so no timer fires.
//
// The input: [state][call state][SMS read state][SMS write state][start],
// then the lines, cut at CR and LF as the channel's reader cuts them. Bit
// 0 of start runs the start-up first, bit 1 queues a call, bit 2 an SMS.
//
// Invariants: the modem's own state stays one of its states; no log line
// carries a control character (the modem's bytes are logged escaped).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "gsm/KGsmModem.h"
#include "gsm/KGsmModemOwner.h"
#include "gsm/SmsRecvInfo.h"
#include "gsm/SmsSendInfo.h"
#include "gsm/UssdRecvInfo.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

class KFuzzOwner : public KGsmModemOwner {
public:
    bool DispatchATCommand(const rozozi::kstring&, bool, bool) override { return true; }
    void SetRawByteCount(int) override {}
    void IndSeizureStart() override {}
    void IndNewCallEvent(const char*, const char*) override {}
    void IndConnect() override {}
    void IndCallSuccess() override {}
    void IndCallFail(int) override {}
    void IndDisconnect() override {}
    void IndRelease() override {}
    void IndChannelFail(int) override {}
    void IndNewSMS() override {}
    void IndSMSInfo(const SmsRecvInfo&) override {}
    void IndSMSSendResult() override {}
    void IndUSSDSendResult() override {}
    void IndNewUSSD(const UssdRecvInfo&) override {}
    void IndCallWaitingState(int, bool) override {}
    void IndMissedCall(const char*) override {}
    void IndSIMSelectionFinished(bool) override {}
    int ResetModem() override { return 0; }
    rozozi::kstring GetPinFromSys() override { return "1234"; }
    unsigned GetDtmfGenTime() override { return 100; }
    void DescribeModem() override {}
    void CheckModemDevice() override {}
    void LogModemAnomaly(const char*) override {}
    bool IsOBX() override { return obx; }
    const KGsmProfile& GetProfile() override { return profile; }
    void GsmLog(KLogLevel, const rozozi::kstring& text) override {
        for (const char c : text)
            Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    bool IsGsmLogActive(KLogLevel) override { return true; }

    bool obx = false;
    KGsmProfile profile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        rozozi::KClock::Install(new rozozi::KVirtualClock(1000000));
        Monitor = new KMonitor();
        TimerManager::instance();
        return true;
    }();
    (void)ready;
    fuzz::FuzzInput input(data, size);
    const uint8_t state = input.Byte(), call = input.Byte(), read = input.Byte(), write = input.Byte();
    const uint8_t start = input.Byte();
    const std::string lines = input.RestText();

    KFuzzOwner owner;
    owner.obx = start & 8;
    auto modem = std::make_unique<KGsmModem>(owner);
    if (start & 1) modem->StartUp();
    modem->State(ModemState(state % 19));
    modem->CallState(ModemCallState(call % 4));
    modem->SmsReadState(ModemSmsReadState(read % 6));
    modem->SmsWriteState(ModemSmsWriteState(write % 3));
    if (start & 2) modem->MakeCall("5551234", start & 16);
    if (start & 4) {
        SmsSendInfo sms;
        std::strcpy(sms.to, "5551234");
        sms.text = "hello";
        sms.length = 5;
        modem->SendSMS(sms);
    }
    for (size_t begin = 0; begin < lines.size();) {
        size_t end = lines.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = lines.size();
        if (end > begin) {
            const std::string line = lines.substr(begin, end - begin);
            modem->ReceiveMessage(line.c_str());
        }
        begin = end + 1;
    }
    Require(modem->GetState() >= mdsReady && modem->GetState() <= mdsGetCIMI);
    modem->StopAllTimers();
    return 0;
}
