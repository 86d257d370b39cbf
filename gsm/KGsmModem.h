#pragma once
// One GSM modem driven through AT commands: at most one command in flight
// from a two-lane queue, every received line classified and dispatched to
// its handler, the response time-out and the recovery of a silent modem,
// the failure cause of every final result, the modem's timers, its dialect
// (one model object per modem type) and its workarounds. Everything the
// application must learn leaves through the owner (the GSM channel).
//
// Locks: recvLock (the whole of a received line, every timer callback and
// every operation of the owner), then simLock, then fifoLock (the queue).

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "gsm/KATCommandQueue.h"
#include "gsm/GsmErrorTexts.h"
#include "gsm/KATEventParser.h"
#include "gsm/KGsmModemOwner.h"
#include "gsm/KGsmTimer.h"
#include "gsm/KModemModel.h"
#include "gsm/ModemStates.h"
#include "gsm/ModemWorkaround.h"
#include "gsm/SmsRecvInfo.h"
#include "gsm/SmsSendInfo.h"
#include "gsm/UssdRecvInfo.h"
#include "gsm/UssdSendInfo.h"

struct KGsmProfileKeys;

// The modem's values that the channel shows the application, copied in one
// step under the modem's receive lock so that no line handled meanwhile
// changes a text while it is copied.
struct KGsmModemSnapshot {
    ModemState state = mdsModemError;
    ModemCallState callState = mcsIdle;
    ModemSmsReadState smsReadState = msrIdle;
    ModemSmsWriteState smsWriteState = mswIdle;
    unsigned relativeSignal = 255;
    uint8_t bitErrorRate = 255;
    int32_t registryStatus = 255;
    std::string operatorName, serialNumber, imsi, iccid, msisdn;
    int32_t callWaitingState = 2;
    int32_t unreadState = -1;
    int32_t selectedSim = 0;
    int32_t clccStat = 6;
    int32_t clccMode = 3;
    std::string clccNumber;
    int32_t clccFlags = 0;
};

class KGsmModem {
public:
    static constexpr uint32_t DefaultCommandTimeout = 30000;
    static constexpr uint32_t ProbeInterval = 1000;
    static constexpr int MaxRecoveryProbes = 5;
    static constexpr uint32_t CheckModemPeriod = 240000;

    explicit KGsmModem(KGsmModemOwner& owner);
    virtual ~KGsmModem();
    KGsmModem(const KGsmModem&) = delete;
    KGsmModem& operator=(const KGsmModem&) = delete;

    // --- lifecycle
    void Initialize();
    virtual void StartUp();
    void Halt();
    void PhysicalModemError();
    void Shutdown();
    void StopAllTimers();

    // --- state setters (traced)
    void State(ModemState state);
    void SmsReadState(ModemSmsReadState state);
    void SmsWriteState(ModemSmsWriteState state);
    void CallState(ModemCallState state);

    KModemModel* Modem();

    // --- command queue
    virtual int EnqueueATCommand(const ATFifoElement& element);
    int EnqueueATCommand(const rozozi::kstring& text, uint32_t timeout);
    int EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                         uint32_t timeout);
    int EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                         ModemState state, uint32_t timeout);
    int EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                         ModemSmsReadState state, uint32_t timeout);
    int EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                         ModemSmsWriteState state, uint32_t timeout);
    // Queues the whole list or, when it does not fit, nothing (9).
    int EnqueueATCommands(KATCommandQueue list);
    void AdvanceInternalCmdFifo();

    // --- line input and dispatch
    void ReceiveMessage(const char* line);
    bool DoCallControl(KATEventParser& parser);

    // --- response handlers
    bool GenericHandler(ModemEvents event);
    bool InitHandler(ModemEvents event);
    bool ICCIDHandler(ModemEvents event);
    bool AudioMAHFWorkaroundHandler(ModemEvents event);
    bool ModemSimCardResetHandler(ModemEvents event);
    bool MakeCallHandler(ModemEvents event);
    bool ConnectCallHandler(ModemEvents event);
    bool SMSErasingHandler(ModemEvents event);
    bool CheckCallHandler(ModemEvents event);
    bool CallEndCheckHandler(ModemEvents event);
    bool CallListWorkaroundHandler(ModemEvents event);
    bool CallErrorWorkaroundHandler(ModemEvents event);
    bool CallWaitingHandler(ModemEvents event);
    bool SendSMSHandler(ModemEvents event);
    bool ListUnreadSMSHandler(ModemEvents event);
    bool IndicatorControlHandler(ModemEvents event);
    bool SendUSSDHandler(ModemEvents event);
    bool UnsolicitedRegistryFailHandler(ModemEvents event);
    bool MSISDNHandler(ModemEvents event);

    // --- failure causes
    void AdjustFailCode(KATEventParser& parser);
    void CheckFailCode(KATEventParser& parser, ModemStringLookup text, unsigned fallback);
    bool OnMobileError(KATEventParser& parser);

    // --- liveness
    void CheckModemCallBack();
    bool OnErrorConfig(KATEventParser& parser);
    void ModemRecoveryCallBack();
    void RefusedLineCallBack();

    // --- start-up, identification and SIM
    void CPINCallBack();
    bool OnManufacturerId(KATEventParser& parser);
    bool OnModelId(KATEventParser& parser);
    bool OnMdmRevision(KATEventParser& parser);
    bool OnMdmSerial(KATEventParser& parser);
    bool OnSimImsi(KATEventParser& parser);
    bool OnSimIccid(KATEventParser& parser);
    bool OnSIMAccess(KATEventParser& parser);
    bool OnSIMCard(KATEventParser& parser);
    bool OnTelitSimStatus(KATEventParser& parser);
    bool OnMotoGPIO(KATEventParser& parser);
    bool OnUbloxGPIO(KATEventParser& parser);
    bool AcceptEvent(KATEventParser& parser);
    bool CheckSIMFailure();
    bool AdjustSIMFailure(unsigned cause);
    void HandleSimCardError();
    void ClearSimCardInfo();
    void SimCardShutdownAfterCFUN();
    void HandleSimPD(unsigned char presence);
    int ChangeSimCard(int sim, bool force);
    void CardChangeCallBack();
    void SIMSelectionEventTimeOut();
    void NotifySIMSelection(bool success);
    void OnChannelRelease();

    // --- registration and network supervision
    bool OnRegistry(KATEventParser& parser);
    bool OnSigStrength(KATEventParser& parser);
    bool OnOperatorSel(KATEventParser& parser);
    bool OnSimMsisdn(KATEventParser& parser);
    void RegistryModem();
    void FailOnModemRegistry(bool unsolicited);
    void HandleRegistryError();
    void CheckSpuriousRegistryLoss();
    void RegistryFailCallBack();
    void RegistryInitCallBack();
    void SpuriousRegistryLossTimerCallBack();
    void CheckNetworkCallBack();
    void MsisdnTimerCallBack();
    int RequestOperatorName();
    int QueryMSISDN();
    int SetPhoneNumber(const rozozi::kstring& number);
    unsigned GetRelativeSignalStrength() const;

    // --- calls
    int MakeCall(const char* number, bool restricted);
    int Connect();
    int Disconnect();
    int SendDtmf(char digit);
    int EnableCallWaiting(bool on);
    int GetCallWaitingState();
    bool OnNoCarrier(KATEventParser& parser);
    bool OnNoAnswer(KATEventParser& parser);
    bool OnBusy(KATEventParser& parser);
    bool OnRing(KATEventParser& parser);
    bool OnCallWaiting(KATEventParser& parser);
    bool OnListCurrentCalls(KATEventParser& parser);
    bool OnCallStatus(KATEventParser& parser);
    bool OnMotoCallStatus(KATEventParser& parser);
    bool OnCallError(KATEventParser& parser);
    void CheckOutgoingDisconnect();
    // NO CARRIER, BUSY or NO ANSWER (cause 16, 17, 19): the dial command
    // fails, or the calls up are checked against the call list.
    void OnFarEndResult(unsigned cause);
    // Reads the call list and ends call 1 when it is gone from it; when the
    // list cannot be read, ends it when the ending named it (namesCall).
    void CheckCallsGone(unsigned cause, bool namesCall);
    // Ends call 1 as a list without it does: the end cause is read, then
    // the call's event and the release follow.
    void EndFirstCall();
    // A call is listed, followed by its state, or dialled.
    bool CallUp() const;
    void CheckCallReleaseCallBack();
    void CallReleasedDelayCallback();
    void CallWaitingCallBack();
    int QueryCallWaiting(bool withHandler);

    // --- SMS and USSD
    int SendSMS(SmsSendInfo& info);
    int SendSMS();
    int ListUnreadSMS(const std::string& textCoding);
    int CheckUnreadSMS();
    int SendUSSD(const UssdSendInfo& info);
    void SendMsgPart();
    int ToogleTextMode();
    void CleanSMSSendInfo();
    void OnSmsRelease();
    void OnSMSError();
    void SMSArriveTimerCallback();
    void IndicatorControlCallBack();
    void UssdCollectTimerCallBack();
    bool OnSMSSend(KATEventParser& parser);
    bool OnSMSArrive(KATEventParser& parser);
    bool OnSMSArrive(KATEventParser& parser, bool first);
    bool OnSMSBroadcast(KATEventParser& parser);
    bool OnSMSRead(KATEventParser& parser);
    void OnSMSRead(const std::string& pdu);
    bool OnSMSList(KATEventParser& parser);
    bool OnPrompt(KATEventParser& parser);
    bool OnIndicatorControl(KATEventParser& parser);
    bool OnSMSErrorLine(KATEventParser& parser);
    void OnServiceData(const std::string& line);
    // The references of the parts sent ("r1;r2"), and their clearing once
    // the channel reported them.
    std::string GetSmsReference();
    void ClearSmsReference();
    // The coding of a data coding scheme (3GPP TS 23.038): 0, 7, 8 or 16.
    static int CodingFromDcs(int dcs);
    // A USSD text the modem may be given inside AT+CUSD: printable, without
    // a double quote, at most MaxUssdString characters.
    static bool IsUssdString(const std::string& text);
    static constexpr size_t MaxUssdString = 182;
    static constexpr size_t SmsSliceSize = 220;
    static constexpr uint32_t SmsSliceInterval = 100;
    static constexpr size_t UssdBufferLimit = 1024;
    static constexpr uint32_t UssdCollectTimeout = 20000;

    // A number the modem may dial or store: digits, '*' and '#', a leading
    // '+', at most 20 characters. Anything else could add AT commands.
    static bool IsDialString(const char* number);
    // The PIN the SIM may be given: 4 to 8 digits.
    static bool IsPin(const rozozi::kstring& pin);

    // --- profile
    const KGsmProfileKeys& Profile();
    uint32_t CheckNetworkTimeOut();
    rozozi::kstring DefaultTextCoding();
    bool HexEncodeReceived8bitSms();

    // --- what the owner and the tests read
    KGsmModemSnapshot Snapshot();
    ModemState GetState() const { return mdmState; }
    ModemCallState GetCallState() const { return callState; }
    ModemSmsReadState GetSmsReadState() const { return smsReadState; }
    ModemSmsWriteState GetSmsWriteState() const { return smsWriteState; }
    unsigned GetLastError() const { return lastError; }
    ModemDevice GetModemDevice() const { return modemDevice; }
    const std::string& GetModelName() const { return modelName; }
    const std::string& GetManufacturer() const { return manufacturer; }
    const std::string& GetRevision() const { return revision; }
    const std::string& GetSerialNumber() const { return serialNumber; }
    const std::string& GetImsi() const { return imsi; }
    const std::string& GetIccid() const { return iccid; }
    const std::string& GetMsisdn() const { return msisdn; }
    const std::string& GetOperatorName() const { return operatorName; }
    int GetRegistryStatus() const { return registryStatus; }
    uint8_t GetSignalStrength() const { return signalStrength; }
    uint8_t GetBitErrorRate() const { return bitErrorRate; }
    int GetSelectedSim() const { return selectedSim; }
    int GetCallWaitingStateValue() const { return callWaitingState; }
    size_t QueuedCommands();
    int32_t GetUnreadState() const { return unreadState; }
    int32_t GetUnreadCount() const { return unreadCount; }
    bool IsUssdPending() const { return ussdPending; }
    bool IsCommandPending() const { return cmdPending; }
    uint32_t CommandTimeout() const { return cmdTimeout; }
    int RecoveryCount() const { return recoveryCount; }
    bool IsInitialized() const { return initialized; }
    void SetSimSwitchHardware(bool present) { simSwitchHardware = present; }
    KModemModel* Model(ModemDevice device);

    // Called by a timer record of this modem when it fires: true (with
    // recvLock held until EndTimer) when the callback may run.
    bool BeginTimer(unsigned id, unsigned epoch);
    void EndTimer();

    SpuriousRegistryLossBug spuriousRegistryLoss;
    NoCallErrorResponseBug noCallErrorResponse;
    CCWABusyResponseBug ccwaBusyResponse;
    DoubleNoCarrierOnATABug doubleNoCarrierOnATA;
    DoubleOKOnATDBug doubleOKOnATD;

protected:
    using TimerMember = void (KGsmModem::*)();
    using LineHandler = bool (KGsmModem::*)(KATEventParser&);

    // A timer kept in a member: restarted (the running one stopped first)
    // and stopped by id. A timer started only when the API monitor exists.
    void RestartTimer(unsigned& timer, uint32_t ms, TimerMember member);
    void StopTimer(unsigned& timer);
    // A one-shot timer no member names; still stopped by Shutdown, Halt and
    // the destructor.
    void StartUntrackedTimer(uint32_t ms, TimerMember member);
    void StopUntrackedTimers();
    unsigned ArmTimer(uint32_t ms, TimerMember member, bool untracked, unsigned epoch);
    // Ends every timer started so far, also one whose callback is on its way.
    void NewTimerEpoch();
    bool IsRunning(unsigned timer) const { return timer != 0; }

    void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
    void ReceiveLine(const std::string& line);
    void ReportAnomaly(ModemWorkaround& workaround);
    void ClearCallRecord();
    void AskEndCause(int32_t before);
    void ConfigureAfterPin();
    bool RecoverUnknownLine(const std::string& line);
    static const char* BareAnswerPrefix(const rozozi::kstring& command);
    bool ReceiveSmsBody(const std::string& line);
    void FinishUssd(bool readable);
    void ClearSmsReceiveInfo();
    void StopSlices();

    KGsmModemOwner& owner;
    std::map<ModemDevice, std::unique_ptr<KModemModel>> models;

    KATCommandQueue cmdQueue;
    rozozi::KThreadMutex recvLock;
    rozozi::KThreadMutex fifoLock;
    rozozi::KThreadMutex partLock;
    rozozi::KThreadMutex simLock;
    bool cmdPending = false;
    // The prefix that a bare answer line of the pending identification
    // command gets (27.007 answers AT+CGSN and AT+CIMI without one); null
    // for other commands and once the answer is taken.
    const char* bareAnswerPrefix = nullptr;
    ModemResponseHandler cmdHandler = &KGsmModem::GenericHandler;
    uint32_t cmdTimeout = DefaultCommandTimeout;

    bool initialized = false;
    int32_t selectedSim = 0;
    bool simSwitchHardware = false;
    bool simErrorReported = false;
    unsigned lastError = 0;
    uint8_t signalStrength = 255;
    uint8_t bitErrorRate = 255;
    bool simSelectionPending = false;
    ModemDevice modemDevice = mdGeneric;
    ModemState mdmState = mdsModemError;
    ModemSmsReadState smsReadState = msrIdle;
    ModemSmsWriteState smsWriteState = mswIdle;
    ModemCallState callState = mcsIdle;
    int32_t pinState = ModemPINUnknown;
    std::string manufacturer, modelName, revision, serialNumber, imsi, iccid, msisdn,
        operatorName;
    int32_t registryStatus = 255;
    bool ussdPending = false;
    bool simErrorSecondChance = false;
    int32_t ubloxSimBits = 0;
    int32_t unreadState = -1;
    int32_t unreadCount = 0;
    bool newSmsSignalled = false;

    // SMS and USSD. pduParts, currentPart and the slice position are
    // written under partLock: slices leave from the timer thread.
    SmsSendInfo smsSend;
    SmsRecvInfo smsRecv;
    std::vector<std::string> pduParts;
    std::string currentPart;
    int32_t partOffset = -1;
    int32_t partLength = -1;
    UssdRecvInfo ussdRecv;
    std::string ussdBuffer;
    // The PIN last written to the SIM and one the SIM refused: a refused
    // PIN is not sent again until the configured PIN changes, as three
    // wrong PINs block the SIM.
    rozozi::kstring pinSent;
    rozozi::kstring refusedPin;

    // The call record.
    int32_t clccStat = 6;
    int32_t clccMode = 3;
    std::string clccNumber;
    int32_t clccFlags = 0;
    int32_t statBeforeEnd = 6;
    bool callEndedByStatus = false;
    bool callEndCausePending = false;
    bool waitingCall = false;
    bool clccSeen = false;
    // The check of the call list after a far-end result code: queued and
    // not answered yet; call 1 was listed in its answer; the call is ended
    // also when the list cannot be read; the result code's cause, kept for
    // an end cause the modem does not give as a number.
    bool endCheckPending = false;
    bool firstCallListed = false;
    bool endNamesCall = false;
    unsigned endCause = 0;
    // The dial command was accepted and no list has shown the call yet.
    bool callDialled = false;
    int32_t callWaitingState = 2;  // 0 disabled, 1 enabled, 2 unknown
    bool callWaitingWanted = true;
    int32_t recoveryCount = 0;
    int32_t msisdnRetries = 0;
    int32_t cindRetries = 0;
    int32_t iccidRetries = 0;

    unsigned networkCheckTimer = 0;
    unsigned responseTimer = 0;
    unsigned checkModemTimer = 0;
    unsigned registryFailTimer = 0;
    unsigned registryInitTimer = 0;
    unsigned spuriousLossTimer = 0;
    unsigned simSelectionTimer = 0;
    unsigned msisdnTimer = 0;
    unsigned cindTimer = 0;
    unsigned cardChangeTimer = 0;
    unsigned callReleaseTimer = 0;
    unsigned ussdTimer = 0;
    unsigned refusedLineTimer = 0;

private:
    std::shared_ptr<KGsmTimerTarget<KGsmModem>> timerTarget;
    std::set<unsigned> untrackedTimers;  // under the timer target's ids lock
    unsigned timerEpoch = 1;             // under recvLock
};
