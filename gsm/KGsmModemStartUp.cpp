// Start-up of a modem: the probe of the line, the identification and the
// choice of the dialect, the configuration, the SIM PIN, the hand-over to
// the registration; SIM failures, SIM presence reports and SIM slot
// switches.
#include <algorithm>
#include <cstring>

#include "ROzozi/KContextMutex.h"
#include "gsm/KGsmModem.h"
#include "vx9results.h"

using rozozi::KContextMutex;

namespace {
constexpr uint32_t StepTimeout = 5000;
// Limits a whole SIM change: the timer ChangeSimCard starts with it reports failure unless
// NotifySIMSelection stops it first. It has to stay well above CardChangeDelay, or the change
// would be given up before its second half is queued.
constexpr uint32_t SimSelectionTimeout = 120000;
constexpr uint32_t CardChangeDelay = 3000;
}  // namespace

// Queues the first probe alone. Each later step is queued by InitHandler from the answer to the
// step before, and the state passed with a command selects the branch that takes its answer.
void KGsmModem::StartUp() {
    KContextMutex hold(recvLock);
    if (!initialized)
        Initialize();
    State(mdsSearchModem);
    EnqueueATCommand("AT", &KGsmModem::InitHandler, StepTimeout);
}

bool KGsmModem::InitHandler(ModemEvents event) {
    const bool ok = event == meOk;
    switch (mdmState) {
    case mdsSearchModem:
        if (ok)
            EnqueueATCommand("ATZ0", &KGsmModem::InitHandler, mdsQueryModem, StepTimeout);
        else if (event == meError)
            // The probe repeats as long as the modem answers ERROR.
            EnqueueATCommand("AT", &KGsmModem::InitHandler, mdsSearchModem, StepTimeout);
        return ok || event == meError;
    case mdsQueryModem:
        if (!ok)
            return false;
        EnqueueATCommands(Modem()->DisableEcho());
        // The last command of this queue names the next state: in the base model
        // mdsQueryModemGPIOs with SIM switch hardware, mdsInitModem without it.
        EnqueueATCommands(Modem()->RetrieveModemInfo(simSwitchHardware));
        return true;
    case mdsQueryModemGPIOs:
        if (!ok)
            return false;
        // OnModelId fills the name from the model answer, which the base model asks for before the
        // command that leads here. An empty name therefore means that no model was obtained.
        if (modelName.empty()) {
            Log(klWarning, "Error retrieving device model, aborting initialization");
            PhysicalModemError();
            return true;
        }
        EnqueueATCommands(Modem()->QueryModemGPIOs());
        if (Modem()->HasSimDetection())
            selectedSim = 0;
        return true;
    case mdsInitModem:
        if (!ok)
            return false;
        owner.DescribeModem();
        EnqueueATCommands(Modem()->SecondsToDisconnectCall());
        EnqueueATCommands(Modem()->EnableErrorReporting());
        EnqueueATCommands(Modem()->ConfigureAudio());
        EnqueueATCommands(Modem()->EnableSimDetection());
        // Queued last because its OK moves the start-up on to the SIM. The dialect queues above
        // may be empty, as ConfigureAudio is in the base model, so none of them can carry that
        // step.
        EnqueueATCommand("AT+CRC=1", &KGsmModem::InitHandler, mdsInitCard, StepTimeout);
        return true;
    case mdsInitCard:
        if (ok)
            StartUntrackedTimer(1000, &KGsmModem::CPINCallBack);
        return ok;
    // Takes the answer to the AT+CPIN? query and also to the command that enters the PIN; OK to
    // either starts the configuration, provided the state is still mdsInitPIN.
    case mdsInitPIN:
        if (ok) {
            ConfigureAfterPin();
            return true;
        }
        if (event != meCmeError)
            return false;
        // Codes outside this set are accepted without action: 10 goes on to HandleSimCardError,
        // while 30 only returns true.
        if ((lastError >= 5 && lastError <= 18) || lastError == 25) {
            // 3GPP TS 27.007 9.2.1: 16 is an incorrect password; the PIN just
            // written is not given to this SIM again.
            if (lastError == 16 && !pinSent.empty())
                refusedPin = pinSent;
            HandleSimCardError();
        }
        return true;
    case mdsInitChannel:
        RequestOperatorName();
        // An IMSI query that ends in an error or is aborted still makes the modem ready; only
        // other events return false here.
        if (!ok && event != meAborted && event != meCmeError && event != meError)
            return false;
        RestartTimer(checkModemTimer, CheckModemPeriod, &KGsmModem::CheckModemCallBack);
        msisdnRetries = 0;
        QueryMSISDN();
        StartUntrackedTimer(2000, &KGsmModem::CallWaitingCallBack);
        State(mdsReady);
        // Also completes a pending SIM change with success, so here the change is reported as done
        // after the new SIM has passed the start-up.
        OnChannelRelease();
        return true;
    default: return ok;
    }
}

void KGsmModem::ConfigureAfterPin() {
    EnqueueATCommands(Modem()->RetrieveICCID());
    EnqueueATCommand("AT+CMGF=1", StepTimeout);
    EnqueueATCommands(Modem()->ConfigureSmsIndication());
    EnqueueATCommands(Modem()->EnableCallStatusReporting());
    // The integer division gives tenths and drops the rest: 250 becomes 2. Anything below 100
    // becomes 0, which the base model raises to 1.
    EnqueueATCommands(Modem()->ConfigureToneDuration(owner.GetDtmfGenTime() / 100));
    EnqueueATCommand("AT+CALM=1", StepTimeout);
    EnqueueATCommand("AT+CLIP=0", StepTimeout);
    EnqueueATCommands(Modem()->ConfigureModemCharset());
    EnqueueATCommand("AT+CSQ", DefaultCommandTimeout);
    // Set before the query below, so that its answer can also carry the location area and cell,
    // the form with four parameters that CREGParser2G accepts.
    EnqueueATCommand("AT+CREG=2", DefaultCommandTimeout);
    EnqueueATCommand("AT+CREG?", &KGsmModem::GenericHandler, mdsInitServices,
                     DefaultCommandTimeout);
}

// Serves the first SIM check, the polling for an absent SIM and the check after a SIM status
// report. The answer returns to the mdsInitPIN branch of InitHandler.
void KGsmModem::CPINCallBack() {
    KContextMutex hold(recvLock);
    EnqueueATCommand("AT+CPIN?", &KGsmModem::InitHandler, mdsInitPIN, StepTimeout);
}

// Allowing digits only also keeps a quote out of the quoted AT+CPIN string that OnSIMCard builds.
bool KGsmModem::IsPin(const rozozi::kstring& pin) {
    return pin.size() >= 4 && pin.size() <= 8 &&
           pin.find_first_not_of("0123456789") == std::string::npos;
}

bool KGsmModem::OnSIMCard(KATEventParser& parser) {
    pinState = ModemPINUnknown;
    const char* word = parser.GetSafeParam(0);
    // The longer words first, so that "SIM PIN2" is not taken as "SIM PIN".
    for (int index : {3, 4, 0, 1, 2}) {
        if (strstr(word, ModemPINStateName[index])) {
            pinState = index;
            break;
        }
    }
    switch (pinState) {
    // The state is left alone, so the OK that closes the query reaches the mdsInitPIN branch and
    // starts ConfigureAfterPin.
    case 0: break;
    case 1: {
        const rozozi::kstring pin = owner.GetPinFromSys();
        if (!pin.empty() && !IsPin(pin))
            Log(klWarning, "SIM PIN configured is not 4 to 8 digits, not sent to the SIM");
        else if (!pin.empty() && pin == refusedPin)
            Log(klWarning, "SIM refused the PIN configured, not sent again until it changes");
        // An empty PIN fails IsPin too, so without a configured PIN the code goes on to error 11
        // below, with no warning logged.
        if (IsPin(pin) && pin != refusedPin) {
            // Leaves mdsInitPIN so that the OK closing the query falls to the default branch of
            // InitHandler. Otherwise ConfigureAfterPin would run before the SIM had accepted the
            // PIN. The command queued below brings mdsInitPIN back for its own answer.
            State(mdsNotReady);
            ATFifoElement enter(rozozi::fstring("AT+CPIN=\"%s\"", pin.c_str()),
                                &KGsmModem::InitHandler, mdsInitPIN, acpNormal, StepTimeout);
            enter.secret = true;
            // Kept for InitHandler, which copies it to refusedPin on error 16; the comparison
            // above then stops the same PIN from using up another attempt.
            pinSent = pin;
            EnqueueATCommand(enter);
            break;
        }
        State(mdsSIMCardError);
        lastError = 11;
        owner.IndChannelFail(11);
        break;
    }
    case 2:
    case 4:
        State(mdsSIMCardError);
        lastError = 12;
        owner.IndChannelFail(12);
        break;
    // Ends in error 11 like a missing PIN, but the configured PIN is not tried for this request.
    case 3:
        State(mdsSIMCardError);
        lastError = 11;
        owner.IndChannelFail(11);
        break;
    default:
        State(mdsSIMCardError);
        lastError = 13;
        owner.IndChannelFail(13);
        break;
    }
    return true;
}

// --- identification

bool KGsmModem::OnManufacturerId(KATEventParser& parser) {
    manufacturer = parser.GetSafeParam(0);
    return true;
}

// Asks the models in turn and takes the first that recognises the answer, so iteration order
// decides if two would match. With no match the device stays mdGeneric.
bool KGsmModem::OnModelId(KATEventParser& parser) {
    modemDevice = mdGeneric;
    for (auto& [device, model] : models) {
        const ModemDevice found = model->DiscoverModel(parser);
        if (found != mdGeneric) {
            modemDevice = found;
            break;
        }
    }
    modelName = Modem()->ModelName();
    Log(klTrace, "Modem device adjusted to '%d'.", static_cast<int>(modemDevice));
    owner.CheckModemDevice();
    return true;
}

bool KGsmModem::OnMdmRevision(KATEventParser& parser) {
    revision = parser.GetSafeParam(0);
    Modem()->UpdateAudioFix(revision);
    return true;
}

namespace {
// An identity without the blanks some modems put after it.
std::string IdentityParam(const KATEventParser& parser) {
    std::string value = parser.GetSafeParam(0);
    // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    value.erase(value.find_last_not_of(' ') + 1);
    // The min turns npos into the size, so an empty value gives an empty result; substr(npos)
    // would throw.
    return value.substr(std::min(value.find_first_not_of(' '), value.size()));
}
}  // namespace

bool KGsmModem::OnMdmSerial(KATEventParser& parser) {
    serialNumber = IdentityParam(parser);
    return true;
}

bool KGsmModem::OnSimImsi(KATEventParser& parser) {
    imsi = IdentityParam(parser);
    Log(klTrace, "Current IMSI: %s", imsi.c_str());
    return true;
}

bool KGsmModem::OnSimIccid(KATEventParser& parser) {
    iccid = IdentityParam(parser);
    std::erase(iccid, 'F');
    Log(klTrace, "Current ICCID: %s", iccid.c_str());
    return true;
}

// The ICCID file holds its digits in swapped nibbles (3GPP TS 31.102 4.2.2).
bool KGsmModem::OnSIMAccess(KATEventParser& parser) {
    std::string digits = parser.GetSafeParam(2);
    // Swaps pairs: 981032F4 becomes 8901234F, and without the filler F the ICCID is 8901234. An
    // odd last character stays in place, and writing i + 1 avoids the underflow that size() - 1
    // would have on an empty string.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        std::swap(digits[i], digits[i + 1]);
    std::erase(digits, 'F');
    iccid = digits;
    Log(klTrace, "Current ICCID: %s (SIM Access)", iccid.c_str());
    return true;
}

// --- response handlers of the dialects' commands

bool KGsmModem::ICCIDHandler(ModemEvents event) {
    if (event == meCmeError && iccidRetries <= 9) {
        ++iccidRetries;
        EnqueueATCommands(Modem()->RetrieveICCID());
        return false;
    }
    iccidRetries = 0;
    return true;
}

bool KGsmModem::AudioMAHFWorkaroundHandler(ModemEvents event) {
    if (event != meOk)
        Log(klNotice, "Audio MAHF workaround could not be applied, giving up.. (%s)",
            revision.c_str());
    return true;
}

// The event is ignored: the modem is reset whether or not the command succeeded.
bool KGsmModem::ModemSimCardResetHandler(ModemEvents) {
    State(mdsSimCardOff);
    owner.ResetModem();
    return true;
}

// Acts on lastError only for the codes listed; others, such as 14 (SIM busy) and 16 (wrong
// password), return false and change nothing. Codes 13 and 15 also reset the modem, after the
// owner has been told of the failure.
bool KGsmModem::CheckSIMFailure() {
    switch (lastError) {
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 17:
    case 18: break;
    default: return false;
    }
    State(mdsSIMCardError);
    ClearSimCardInfo();
    owner.IndChannelFail(static_cast<int>(lastError));
    if (lastError == 13 || lastError == 15)
        owner.ResetModem();
    return true;
}

// The cause stays in lastError even when CheckSIMFailure does not count it as a SIM failure and
// returns false.
bool KGsmModem::AdjustSIMFailure(unsigned cause) {
    lastError = cause;
    return CheckSIMFailure();
}

void KGsmModem::ClearSimCardInfo() {
    operatorName.clear();
    imsi.clear();
    iccid.clear();
    msisdn.clear();
    signalStrength = bitErrorRate = 255;
    msisdnRetries = cindRetries = 0;
}

void KGsmModem::HandleSimCardError() {
    // If the SIM is still absent, the query fails with 10 again and comes back here, which starts
    // the next wait.
    if (lastError == 10 && !Modem()->HasSimDetection())
        StartUntrackedTimer(5000, &KGsmModem::CPINCallBack);  // polled until inserted
    if (Modem()->HasSimDetection()) {
        // The board reports the SIM's arrival.
        EnqueueATCommands(Modem()->DisableRF());
        RestartTimer(checkModemTimer, CheckModemPeriod, &KGsmModem::CheckModemCallBack);
    }
    State(mdsSIMCardError);
    if (simSelectionPending) {
        // The first SIM error after a change without SIM detection is
        // tolerated once.
        if (simErrorSecondChance || Modem()->HasSimDetection()) {
            // Without SIM detection the first error only sets simErrorSecondChance. If that error
            // was 10, the poll above brings the second one, which ends the change as failed. With
            // detection the first error is enough.
            NotifySIMSelection(false);
            simErrorSecondChance = false;
        } else {
            simErrorSecondChance = true;
        }
    }
    // Polling brings the same error back, so the flag keeps the owner from being told at every
    // round.
    if (!simErrorReported) {
        simErrorReported = true;
        operatorName.clear();
        owner.IndChannelFail(static_cast<int>(lastError));
    }
}

void KGsmModem::SimCardShutdownAfterCFUN() {
    EnqueueATCommand("AT+CFUN=0", StepTimeout);
    // Reports the absent SIM at once, without waiting for the answer to AT+CFUN=0. Code 10 does
    // not reset the modem.
    AdjustSIMFailure(10);
}

// A presence of 1 shuts the SIM down, unless the state is already mdsSimCardOff. Any other value,
// or a 1 in that state, resets the modem. In mdsModemError reports are ignored.
void KGsmModem::HandleSimPD(unsigned char presence) {
    KContextMutex hold(recvLock);
    if (mdmState == mdsModemError)
        return;
    if (presence == 1 && mdmState != mdsSimCardOff) {
        SimCardShutdownAfterCFUN();
        return;
    }
    State(mdsSimCardOff);
    owner.ResetModem();  // the modem restarts and reads the new SIM
}

bool KGsmModem::OnTelitSimStatus(KATEventParser& parser) {
    if (parser.count != 1)
        return true;
    if (parser.GetNumber(0) == 0) {
        AdjustSIMFailure(10);
        // During a SIM change, this report lets the selected SIM be enabled before the delay is
        // over. The timer is stopped so that CardChangeCallBack does not queue its commands as
        // well.
        if (simSelectionPending && IsRunning(cardChangeTimer)) {
            EnqueueATCommands(Modem()->EnableSimCardGPIO(selectedSim));
            StopTimer(cardChangeTimer);
        }
    } else {
        StartUntrackedTimer(1000, &KGsmModem::CPINCallBack);
    }
    return true;
}

// ksSuccess means only that the change has begun; the outcome reaches the owner through
// IndSIMSelectionFinished. Without force, the modem must be ready or in one of the three error
// states. A second request during a change gets ksInvalidState.
int KGsmModem::ChangeSimCard(int sim, bool force) {
    KContextMutex hold(recvLock);
    if (!force && mdmState != mdsReady && mdmState != mdsSIMCardError &&
        mdmState != mdsNetworkError && mdmState != mdsRegistryError)
        return ksFail;
    Log(klTrace, "ChangeSimCard( %d )", sim);
    // Taken after recvLock, the same order as in SIMSelectionEventTimeOut; the reverse order in
    // one place could deadlock.
    KContextMutex selection(simLock);
    if (simSelectionPending)
        return ksInvalidState;
    simSelectionPending = true;
    ClearSimCardInfo();
    StopTimer(msisdnTimer);
    StopTimer(cindTimer);
    StopTimer(registryInitTimer);
    spuriousRegistryLoss.Reset();
    selectedSim = sim;
    // First half of the change. The second half, GPIOCallBack, is queued by CardChangeCallBack
    // after CardChangeDelay.
    EnqueueATCommands(Modem()->FlipSimCardGPIO(owner.IsOBX(), sim));
    RestartTimer(cardChangeTimer, CardChangeDelay, &KGsmModem::CardChangeCallBack);
    RestartTimer(simSelectionTimer, SimSelectionTimeout, &KGsmModem::SIMSelectionEventTimeOut);
    return ksSuccess;
}

void KGsmModem::CardChangeCallBack() {
    KContextMutex hold(recvLock);
    EnqueueATCommands(Modem()->GPIOCallBack(owner.IsOBX(), selectedSim));
}

void KGsmModem::SIMSelectionEventTimeOut() {
    KContextMutex hold(recvLock);
    NotifySIMSelection(false);
}

// The first caller clears simSelectionPending under simLock, so success, SIM error and timeout
// cannot each report the same change. With no change pending the call does nothing, which lets
// OnChannelRelease call it unconditionally.
void KGsmModem::NotifySIMSelection(bool success) {
    Log(klTrace, "NotifySIMSelection( success = %s )", success ? "true" : "false");
    KContextMutex selection(simLock);
    if (!simSelectionPending)
        return;
    simSelectionPending = false;
    StopTimer(simSelectionTimer);
    owner.IndSIMSelectionFinished(success);
}

void KGsmModem::OnChannelRelease() {
    Log(klTrace, "OnChannelRelease()");
    NotifySIMSelection(true);
    CallState(mcsIdle);
    callDialled = false;
    owner.IndRelease();
}

bool KGsmModem::OnMotoGPIO(KATEventParser& parser) {
    if (mdmState != mdsInitModem)
        return true;
    const int before = selectedSim;
    int sim = selectedSim;
    // OnGPIOEvent takes sim by reference and may change it, so the value is copied back before the
    // commands are queued.
    KATCommandQueue commands = Modem()->OnGPIOEvent(owner.IsOBX(), sim, parser.GetParam(0));
    selectedSim = sim;
    EnqueueATCommands(commands);
    if (selectedSim != before)
        Log(klNotice, "Changing current sim selected to %d", selectedSim);
    return true;
}

bool KGsmModem::OnUbloxGPIO(KATEventParser& parser) {
    if (mdmState != mdsInitModem || !simSwitchHardware)
        return true;
    if (!parser.GetParam(0) || !parser.GetParam(1)) {
        Log(klNotice, "OnUbloxGPIO() with null values!");
        return true;
    }
    const auto gpio = static_cast<unsigned char>(parser.GetNumber(0) & 0xFF);
    const int value = parser.GetNumber(1);
    // GPIO 24 starts a new pair of bits and gives the low one, so it has to be reported before the
    // GPIO that CheckGPIOIndex accepts, which adds the high one.
    if (gpio == 24) {
        ubloxSimBits = value & 1;
        return true;
    }
    if (!Modem()->CheckGPIOIndex(gpio))
        return true;
    ubloxSimBits = (value & 1) * 2 | ubloxSimBits;
    if (ubloxSimBits != 0) {
        // Low bit 1 and high bit 0 make 1, which selects SIM 0; low 0 and high 1 make 2, which
        // selects SIM 1.
        selectedSim = ubloxSimBits - 1;
        Log(klNotice, "Changing current sim selected to %d", selectedSim);
        // A plain AT changes nothing in the modem; its OK takes the start-up into the mdsInitModem
        // branch of InitHandler.
        EnqueueATCommand("AT", &KGsmModem::InitHandler, mdsInitModem, StepTimeout);
    } else {
        selectedSim = 0;
        // Neither bit is set, so SIM 0 is switched on. Force is needed because mdsInitModem is not
        // among the states ChangeSimCard accepts.
        ChangeSimCard(0, true);
    }
    return true;
}
