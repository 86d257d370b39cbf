#pragma once
// The Telit HE910 and GE910 dialects: SIM slot 0 on I/O line 2, slot 1 on
// line 3; SIM presence by #QSS; call reports by #ECAM; bare identification
// answers.

#include "gsm/KModemModel.h"

class KModemTelit : public KModemModel {
public:
    KATCommandQueue& QueryModemGPIOs() override;
    KATCommandQueue& EnableCallStatusReporting() override;
    KATCommandQueue& EnableSimDetection() override;
    KATCommandQueue& FlipSimCardGPIO(bool onObx, int sim) override;
    KATCommandQueue& GPIOCallBack(bool onObx, int sim) override;
    KATCommandQueue& EnableSimCardGPIO(int sim) override;
    KATCommandQueue& CleanSmsStorage() override;
    KATCommandQueue& EraseCurrentSms(unsigned index) override;
    KCallEventResult HandleCallEvent(KATEventParser& parser, ModemCallState current) override;
    bool HasSimDetection() override;
    bool NeedRecursiveDataRecovery() override;
    KATCommandQueue& CheckIncomingCall() override;
    // One I/O line per slot.
    int SelectableSimSlots() override { return 2; }

    KATCommandQueue& TurnOffGPIO(int line);
    KATCommandQueue& TurnOnGPIO(int line);
};

class KModemTelitHE910 : public KModemTelit {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    KATCommandQueue& ConfigureAudio() override;
    KRegistryResult CREGParser(KATEventParser& parser) override;
};

class KModemTelitGE910 : public KModemTelit {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    KATCommandQueue& ConfigureAudio() override;
    KRegistryResult CREGParser(KATEventParser& parser) override;
};
