#pragma once
// The u-blox LISA and LEON dialects: the SIM slot + 1 on output lines 21
// (bit 0) and 23 (bit 1), applied by a pulse on line 20 and read back on
// line 24 and a second input line; call reports by +UCALLSTAT; messages
// that the modem may store at index 0.

#include "gsm/KModemModel.h"

class KModemUblox : public KModemModel {
public:
    KATCommandQueue& EnableCallStatusReporting() override;
    KATCommandQueue& RequestSignalStrength(ModemResponseHandler handler) override;
    KATCommandQueue& FlipSimCardGPIO(bool onObx, int sim) override;
    KATCommandQueue& DisableRF() override;
    KCallEventResult HandleCallEvent(KATEventParser& parser, ModemCallState current) override;
    bool HasSimDetection() override;
    bool NeedRecursiveDataRecovery() override;
    KATCommandQueue& CheckSmsStorageZero() override;
    void CheckSmsStorageZero(const char* index) override;
    bool SmsOnStorageZero() override;
    bool IgnoreCREGSearching(bool inCall) override;
    // The lines carry the slot + 1 in two bits: slots 0 to 2.
    int SelectableSimSlots() override { return 3; }

private:
    // The last new-message report named storage index 0.
    bool smsOnStorageZero = false;
};

class KModemLisa : public KModemUblox {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    KATCommandQueue& QueryModemGPIOs() override;
    KATCommandQueue& ConfigureAudio() override;
    KATCommandQueue& CleanSecondaryStorage() override;
    KATCommandQueue& CleanSmsStorage() override;
    KATCommandQueue& EraseCurrentSms(unsigned index) override;
    KRegistryResult CREGParser(KATEventParser& parser) override;
    bool CheckGPIOIndex(unsigned char gpio) override;
    int AdjustCEERParam(int count) override;
};

class KModemLeon : public KModemUblox {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    KATCommandQueue& QueryModemGPIOs() override;
    KATCommandQueue& ConfigureAudio() override;
    KATCommandQueue& EnableLeonDebugMode() override;
    bool CheckGPIOIndex(unsigned char gpio) override;
};
