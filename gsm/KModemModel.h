#pragma once
// The dialect of one modem type. The state machine is written once; at each
// step where modem types differ it asks the current model either for the AT
// commands to send (built in the model's own list, which the modem copies)
// or for a decision. This base class is the generic 3GPP TS 27.007 modem.

#include <string>

#include "ROzozi/kstring.h"
#include "gsm/KATCommandQueue.h"
#include "gsm/KATEventParser.h"

// A +CREG line: whether it carried the mode (a query answer rather than an
// unsolicited report) and the registration status.
struct KRegistryResult {
    bool hasMode = false;
    int status = 0;
};

// A +CIND line: the new-message indicator and whether the storage is full.
struct KIndicatorResult {
    int newMessage = 0;
    bool storageFull = false;
};

// A call-status report: the new call state (mcsInvalidState: no change), a
// second call is waiting, a call ended while the modem was calling.
struct KCallEventResult {
    ModemCallState state = mcsInvalidState;
    bool waitingCall = false;
    bool endedWhileCalling = false;
};

class KModemModel {
public:
    KModemModel() = default;
    virtual ~KModemModel() = default;
    KModemModel(const KModemModel&) = delete;
    KModemModel& operator=(const KModemModel&) = delete;

    virtual ModemDevice DiscoverModel(KATEventParser& parser);
    virtual void UpdateAudioFix(const std::string& revision);
    virtual KATCommandQueue& QueryModemGPIOs();
    virtual KATCommandQueue& EnableErrorReporting();
    virtual KATCommandQueue& EnableCallStatusReporting();
    virtual KATCommandQueue& ConfigureAudio();
    virtual KATCommandQueue& ConfigureSmsIndication();
    virtual KATCommandQueue& RetrieveICCID();
    virtual KATCommandQueue& ConfigureModemCharset();
    virtual KATCommandQueue& EnableLeonDebugMode();
    virtual KATCommandQueue& EnableSimDetection();
    virtual KATCommandQueue& RetrieveIMSI();
    virtual KATCommandQueue& RequestSignalStrength(ModemResponseHandler handler);
    virtual KATCommandQueue& FlipSimCardGPIO(bool onObx, int sim);
    virtual KATCommandQueue& GPIOCallBack(bool onObx, int sim);
    virtual KATCommandQueue& EnableSimCardGPIO(int sim);
    virtual KATCommandQueue& OnGPIOEvent(bool onObx, int& sim, const char* report);
    virtual KATCommandQueue& CleanSecondaryStorage();
    virtual KATCommandQueue& CleanSmsStorage();
    virtual KATCommandQueue& DisableRF();
    virtual KATCommandQueue& EraseCurrentSms(unsigned index);
    virtual KATCommandQueue& MakeCall(const char* number, bool hideCallerId);
    virtual KATCommandQueue& SendDtmf(char digit);
    virtual KRegistryResult CREGParser(KATEventParser& parser);
    virtual KIndicatorResult CINDParser(KATEventParser& parser);
    virtual KCallEventResult HandleCallEvent(KATEventParser& parser, ModemCallState current);
    virtual bool CheckGPIOIndex(unsigned char gpio);
    virtual bool HasSimDetection();
    virtual bool SMSErasingWorkaround(bool readingInProgress);
    virtual bool CheckSMSLengthParam(unsigned length);
    virtual bool DelayOnSmsArrive(KATEventParser& parser, bool first);
    virtual bool NeedRecursiveDataRecovery();
    virtual KATCommandQueue& CheckSmsStorageZero();
    virtual void CheckSmsStorageZero(const char* index);
    virtual bool SmsOnStorageZero();
    virtual bool IgnoreCREGSearching(bool inCall);
    virtual int AdjustCEERParam(int count);
    virtual bool CallWaitingWorkaround();
    virtual KATCommandQueue& CheckIncomingCall();
    virtual bool HasDoubleOKOnATD();
    // The SIM slots the dialect's switch lines can select (slots 0 to n-1):
    // two line pairs of the Motorola and generic modems.
    virtual int SelectableSimSlots() { return 4; }

    void Enqueue(const rozozi::kstring& text, ModemResponseHandler handler, ModemState state,
                 unsigned timeout);
    void Enqueue(const rozozi::kstring& text, ModemResponseHandler handler, unsigned timeout);
    void Enqueue(const rozozi::kstring& text, ModemState state, unsigned timeout);
    void Enqueue(const rozozi::kstring& text, unsigned timeout);
    void Enqueue(const rozozi::kstring& text, ModemResponseHandler handler,
                 ModemSmsReadState state, unsigned timeout);
    KATCommandQueue& NotImplemented();
    KATCommandQueue& ConfigureToneDuration(unsigned tenths);
    KATCommandQueue& SecondsToDisconnectCall();
    KATCommandQueue& RetrieveModemInfo(bool simSwitchHardware);
    KATCommandQueue& DisableEcho();
    static KRegistryResult CREGParser2G(KATEventParser& parser);
    static KRegistryResult CREGParser3G(KATEventParser& parser);

    const KATCommandQueue& Commands() const { return commands; }
    const std::string& ModelName() const { return modelName; }
    const std::string& PendingSmsLine() const { return pendingSmsLine; }

protected:
    // Recognition helpers: parameter 0 begins with the prefix (the model
    // text is parameter 0), or some parameter does (the model text is all
    // parameters joined by commas).
    ModemDevice DiscoverByFirst(KATEventParser& parser, const char* prefix, ModemDevice device);
    ModemDevice DiscoverByAny(KATEventParser& parser, const char* prefix, ModemDevice device);

    KATCommandQueue commands;
    std::string modelName;
    std::string pendingSmsLine;
};
