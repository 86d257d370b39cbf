// Registration in the network and its supervision: the +CREG reports and
// the loss of the registration, the signal quality, the operator and the
// subscriber number.
#include "ROzozi/KContextMutex.h"
#include "gsm/KGsmModem.h"
#include "vx9results.h"

using rozozi::KContextMutex;

namespace {
// 3GPP TS 27.007 9.2: network not allowed - emergency calls only.
constexpr unsigned RegistrationLost = 32;
// Milliseconds. FailOnModemRegistry arms this wait once, so repeated failure reports during
// start-up do not extend it.
constexpr uint32_t RegistryFailTimeout = 60000;
constexpr uint32_t RegistryInitDelay = 3000;
constexpr uint32_t SpuriousLossTimeout = 70000;
constexpr uint32_t MsisdnRetryDelay = 5000;
constexpr int MaxMsisdnRetries = 5;

// Indexed by a signalStrength of 0 to 31 and not linear: 10 gives 27, 15 gives 65 and 31 gives
// 100.
const uint8_t RelativeSignal[32] = {0,  0,  2,  4,  5,  7,  9,  10, 15, 22, 27,
                                    34, 42, 49, 57, 65, 70, 73, 76, 77, 79, 81,
                                    83, 85, 87, 89, 92, 94, 96, 97, 99, 100};
}  // namespace

// Sorts the status into registered (1, 5), lost (0, 3) and searching (2). Another value only
// updates the stored status and has the unread messages asked for again.
bool KGsmModem::OnRegistry(KATEventParser& parser) {
    // While the SIM is off or in error the report is dropped whole, and registryStatus keeps its
    // last value.
    if (parser.count == 0 || mdmState == mdsSimCardOff || mdmState == mdsSIMCardError)
        return true;
    const int status = Modem()->CREGParser(parser).status;
    // Only 0 to 5 are stored as they come; a 7 is stored as 4, while the switch below still sees
    // the 7 and does nothing.
    registryStatus = status >= 0 && status < 6 ? status : 4;
    if (status != 0) {
        if (IsRunning(spuriousLossTimer)) {
            // The registration came back in time.
            Log(klNotice, "[patch] hanging \"%s\" workaround...",
                spuriousRegistryLoss.workaroundName.c_str());
            spuriousRegistryLoss.Reset();
            StopTimer(spuriousLossTimer);
        }
        // -1 means "not known": the next CheckUnreadSMS then asks the modem instead of relying on
        // what was known before.
        if (status != 1 && status != 5)
            unreadState = -1;
    } else {
        unreadState = -1;
    }
    switch (status) {
    case 0:
        callWaitingState = 2;
        FailOnModemRegistry(true);
        break;
    case 3: FailOnModemRegistry(true); break;
    case 1:
    case 5: RegistryModem(); break;
    case 2:
        // Start-up expects a searching modem, so this is no error there. Later the modem class
        // decides, and is told whether a call is up. An accepted loss skips the SIM check that
        // FailOnModemRegistry makes.
        if (mdmState != mdsInitServices && !Modem()->IgnoreCREGSearching(callState != mcsIdle))
            HandleRegistryError();
        break;
    default: break;
    }
    return true;
}

// Ends the waits that a missing registration started, then goes on by state: a ready modem only
// refreshes the operator name, while start-up or an error state continues with the IMSI commands.
void KGsmModem::RegistryModem() {
    if (IsRunning(registryFailTimer))
        Log(klTrace, "[patch] hanging \"%s\" workaround", REGISTRY_FAIL_ON_INIT__NAME);
    StopTimer(registryFailTimer);
    // This timer resets the modem shortly after a start-up timeout. Left running, it would restart
    // a modem that has just registered.
    StopTimer(registryInitTimer);
    spuriousRegistryLoss.Trigger();  // a later loss of this registration is watched
    switch (mdmState) {
    case mdsReady: RequestOperatorName(); break;
    case mdsInitServices:
    case mdsNetworkError:
    case mdsRegistryError: EnqueueATCommands(Modem()->RetrieveIMSI()); break;
    default: break;
    }
}

// During start-up a failure only starts the wait for a registration. Afterwards the SIM is
// considered first, since a missing SIM also costs the registration, and then the loss is
// reported.
void KGsmModem::FailOnModemRegistry(bool) {
    if (mdmState == mdsInitServices) {
        // The start-up waits for its first registration.
        if (!IsRunning(registryFailTimer)) {
            RestartTimer(registryFailTimer, RegistryFailTimeout, &KGsmModem::RegistryFailCallBack);
            Log(klTrace, "[patch] triggering \"%s\" workaround", REGISTRY_FAIL_ON_INIT__NAME);
        }
        return;
    }
    if (Modem()->HasSimDetection()) {
        CheckSpuriousRegistryLoss();
    } else if (simSelectionPending) {
        lastError = 10;
        owner.IndChannelFail(10);
        // With this state set, the HandleRegistryError call below returns at once, so the
        // application gets the one cause 10 and not the registration loss on top.
        State(mdsSIMCardError);
        StartUntrackedTimer(6000, &KGsmModem::CPINCallBack);
    } else {
        EnqueueATCommand("AT+CPIN?", &KGsmModem::UnsolicitedRegistryFailHandler,
                         DefaultCommandTimeout);  // is the SIM still there?
    }
    HandleRegistryError();
}

// Reports a loss once. The four error states return early, so repeated +CREG lines neither raise a
// second channel failure nor replace a more specific error.
void KGsmModem::HandleRegistryError() {
    switch (mdmState) {
    case mdsModemError:
    case mdsSIMCardError:
    case mdsNetworkError:
    case mdsRegistryError: return;
    default: break;
    }
    State(mdsRegistryError);
    operatorName.clear();
    lastError = RegistrationLost;
    owner.IndChannelFail(static_cast<int>(RegistrationLost));
}

// Takes the answer to the AT+CPIN? sent on a loss. OK means the SIM still answers, so the loss is
// put down to the network; an error is passed on to CheckSIMFailure.
bool KGsmModem::UnsolicitedRegistryFailHandler(ModemEvents event) {
    switch (event) {
    case meOk:
        State(mdsRegistryError);
        operatorName.clear();
        lastError = RegistrationLost;
        owner.IndChannelFail(static_cast<int>(RegistrationLost));
        CheckSpuriousRegistryLoss();
        return false;
    case meCmeError:
    case meError:
        if (lastError == 10 && mdmState != mdsInitServices)
            StartUntrackedTimer(5000, &KGsmModem::CPINCallBack);
        return CheckSIMFailure();
    default: return false;
    }
}

// Some modems lose their registration and never regain it until restarted.
void KGsmModem::CheckSpuriousRegistryLoss() {
    // The mark is set by RegistryModem and used up here, so one registration starts at most one
    // watch, however many loss reports follow.
    if (!spuriousRegistryLoss.armed)
        return;
    spuriousRegistryLoss.Reset();
    if (!IsRunning(spuriousLossTimer)) {
        Log(klNotice, "[patch] triggering \"%s\" workaround...",
            spuriousRegistryLoss.workaroundName.c_str());
        RestartTimer(spuriousLossTimer, SpuriousLossTimeout,
                     &KGsmModem::SpuriousRegistryLossTimerCallBack);
    }
}

// Runs when the watch was not stopped within 70 seconds. OnRegistry stops it on a status other
// than 0.
void KGsmModem::SpuriousRegistryLossTimerCallBack() {
    KContextMutex hold(recvLock);
    ReportAnomaly(spuriousRegistryLoss);
    Log(klNotice, "[patch] forcing \"%s\" workaround...",
        spuriousRegistryLoss.workaroundName.c_str());
    owner.ResetModem();
    spuriousRegistryLoss.Reset();
}

// Start-up got no registration within 60 seconds. The failure is reported now, but the reset waits
// another 3 seconds, in which a late registration can still cancel it through RegistryModem.
void KGsmModem::RegistryFailCallBack() {
    KContextMutex hold(recvLock);
    Log(klNotice, "[patch] Timed-out waiting for modem to start registry (\"%s\" timer)...",
        REGISTRY_FAIL_ON_INIT__NAME);
    State(mdsRegistryError);
    operatorName.clear();
    // 255 lies outside the 0 to 7 that OnSigStrength stores, so it cannot be taken for a measured
    // rate.
    bitErrorRate = 255;
    NotifySIMSelection(false);
    RestartTimer(registryInitTimer, RegistryInitDelay, &KGsmModem::RegistryInitCallBack);
    lastError = RegistrationLost;
    // The timer has fired, so its handle is dropped and no longer stands for a running wait.
    registryFailTimer = 0;
    owner.IndChannelFail(static_cast<int>(RegistrationLost));
}

void KGsmModem::RegistryInitCallBack() {
    KContextMutex hold(recvLock);
    owner.ResetModem();
}

// Stores the values of +CSQ in the ranges the rest of the class relies on, and starts the periodic
// check if none runs. A CheckNetworkTimeOut of 0 turns that check off.
bool KGsmModem::OnSigStrength(KATEventParser& parser) {
    if (CheckNetworkTimeOut() != 0 && !IsRunning(networkCheckTimer))
        RestartTimer(networkCheckTimer, CheckNetworkTimeOut(), &KGsmModem::CheckNetworkCallBack);
    if (!parser.GetParam(0)) {
        Log(klNotice, "Advice, signal strength missing, ignoring +CSQ...");
        return true;
    }
    int ber = parser.GetNumber(1);
    // A missing error rate counts as 0, whatever GetNumber returned for it.
    if (!parser.GetParam(1)) {
        Log(klNotice, "Advice, error rate missing, clearing error rate...");
        ber = 0;
    }
    const int rssi = parser.GetNumber(0);
    // 0 is stored as 1 and 1 to 31 as they are. 99 (not known) keeps the last value while
    // registered and otherwise becomes 255; anything else becomes 31.
    if (rssi == 0)
        signalStrength = 1;
    else if (rssi >= 1 && rssi <= 31)
        signalStrength = static_cast<uint8_t>(rssi);
    else if (rssi == 99) {
        if (registryStatus != 1 && registryStatus != 5)
            signalStrength = 255;
    } else {
        signalStrength = 31;
    }
    // 99 leaves the last rate in place; another value outside 0 to 7, such as 12, is stored as 7.
    if (ber >= 0 && ber <= 7)
        bitErrorRate = static_cast<uint8_t>(ber);
    else if (ber != 99)
        bitErrorRate = 7;
    return true;
}

unsigned KGsmModem::GetRelativeSignalStrength() const {
    // The test keeps the index inside the 32 entries and passes 255 on for an unknown strength.
    return signalStrength > 31 ? 255u : RelativeSignal[signalStrength];
}

// Arms itself again in each state, even those that send no query, so polling resumes by itself
// once the state changes. In mdsNetworkError the result goes to InitHandler instead of
// GenericHandler.
void KGsmModem::CheckNetworkCallBack() {
    KContextMutex hold(recvLock);
    switch (mdmState) {
    case mdsReady:
    case mdsNotReady:
    case mdsModemError:
    case mdsRegistryError:
        EnqueueATCommands(Modem()->RequestSignalStrength(&KGsmModem::GenericHandler));
        break;
    case mdsNetworkError:
        EnqueueATCommands(Modem()->RequestSignalStrength(&KGsmModem::InitHandler));
        break;
    default: break;
    }
    if (CheckNetworkTimeOut() != 0)
        RestartTimer(networkCheckTimer, CheckNetworkTimeOut(), &KGsmModem::CheckNetworkCallBack);
}

bool KGsmModem::OnOperatorSel(KATEventParser& parser) {
    // A +COPS answer without a name, as given when no operator is selected, keeps the name already
    // known.
    if (parser.count > 2 && *parser.GetSafeParam(2))
        operatorName = parser.GetSafeParam(2);
    return true;
}

bool KGsmModem::OnSimMsisdn(KATEventParser& parser) {
    // The first +CNUM line of an answer wins.
    if (msisdn.empty()) {
        // An entry with an empty number leaves msisdn empty, so the next +CNUM line can still fill
        // it.
        msisdn = parser.GetSafeParam(1);
        Log(klTrace, "Current SIM phoneNumber: %s", msisdn.c_str());
    }
    return true;
}

// Only a CME error is retried. Counting from 0, the first five failures each start another query
// after 5 seconds and the sixth gives up.
bool KGsmModem::MSISDNHandler(ModemEvents event) {
    if (event != meCmeError)
        return true;
    if (mdmState != mdsSimCardOff && msisdnRetries < MaxMsisdnRetries) {
        ++msisdnRetries;
        Log(klTrace, "Error requesting MSISDN(+CNUM), retrying... (attempt %d of %d)",
            msisdnRetries, MaxMsisdnRetries);
        RestartTimer(msisdnTimer, MsisdnRetryDelay, &KGsmModem::MsisdnTimerCallBack);
    } else {
        Log(klTrace, "Could not query MSISDN, giving up");
    }
    return false;
}

void KGsmModem::MsisdnTimerCallBack() {
    KContextMutex hold(recvLock);
    QueryMSISDN();
}

int KGsmModem::RequestOperatorName() { return EnqueueATCommand("AT+COPS?", DefaultCommandTimeout); }

int KGsmModem::QueryMSISDN() {
    return EnqueueATCommand("AT+CNUM", &KGsmModem::MSISDNHandler, 5000);
}

int KGsmModem::SetPhoneNumber(const rozozi::kstring& number) {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady)
        return ksInvalidState;
    // The number is placed inside a quoted AT argument, so it must pass IsDialString first. An
    // empty one is exempt because it asks for deletion.
    if (!number.empty() && !IsDialString(number.c_str()))
        return ksInvalidParams;
    // Selects the SIM's own-number phone book; without it AT+CPBW would write entry 1 of whichever
    // book is selected.
    EnqueueATCommand("AT+CPBS=\"ON\"", DefaultCommandTimeout);
    if (number.empty())
        EnqueueATCommand("AT+CPBW=1", 5000);  // deletes the entry
    else
        EnqueueATCommand(rozozi::fstring("AT+CPBW=1,\"%s\"", number.c_str()), 5000);
    Log(klTrace, "Set Phone Book: %s", number.c_str());
    // OnSimMsisdn stores a number only while this is empty, so without the clearing the query
    // below would leave the old number in place.
    msisdn.clear();
    return QueryMSISDN();
}
