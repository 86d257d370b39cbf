#pragma once
// The Motorola G24 and G30 dialects: SIM slots through the module's I/O
// lines (+MIOC, +MIOD), call reports by +MCST, digital audio.

#include "gsm/KModemModel.h"

class KModemMotorola : public KModemModel {
public:
    KATCommandQueue& QueryModemGPIOs() override;
    KATCommandQueue& EnableErrorReporting() override;
    KATCommandQueue& EnableCallStatusReporting() override;
    KATCommandQueue& ConfigureAudio() override;
    KATCommandQueue& ConfigureSmsIndication() override;
    KATCommandQueue& FlipSimCardGPIO(bool onObx, int sim) override;
    KATCommandQueue& GPIOCallBack(bool onObx, int sim) override;
    KATCommandQueue& OnGPIOEvent(bool onObx, int& sim, const char* report) override;
    KATCommandQueue& SendDtmf(char digit) override;
    KCallEventResult HandleCallEvent(KATEventParser& parser, ModemCallState current) override;
    bool HasDoubleOKOnATD() override;
    // Appends the model's own audio commands to the list ConfigureAudio built.
    virtual KATCommandQueue& FixAudio();

    // The six I/O positions (plus the fixed zero) that select a slot; the
    // module and the board wire them in different orders.
    static std::string SlotTail(bool onObx, int sim);
};

class KModemG24 : public KModemMotorola {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    KATCommandQueue& RetrieveICCID() override;
    KATCommandQueue& ConfigureModemCharset() override;
    KATCommandQueue& CleanSecondaryStorage() override;
    KIndicatorResult CINDParser(KATEventParser& parser) override;
    bool CallWaitingWorkaround() override;
    KATCommandQueue& FixAudio() override;
};

class KModemG30 : public KModemMotorola {
public:
    ModemDevice DiscoverModel(KATEventParser& parser) override;
    void UpdateAudioFix(const std::string& revision) override;
    KATCommandQueue& OnGPIOEvent(bool onObx, int& sim, const char* report) override;
    KATCommandQueue& MakeCall(const char* number, bool hideCallerId) override;
    bool SMSErasingWorkaround(bool readingInProgress) override;
    bool CheckSMSLengthParam(unsigned length) override;
    bool DelayOnSmsArrive(KATEventParser& parser, bool first) override;
    KATCommandQueue& FixAudio() override;

    // 0 no fix, 1 the fix of G30_G_00.02.0CD, 2 that of the later revisions.
    int AudioFixMode() const { return audioFixMode; }

private:
    int audioFixMode = 0;
};
