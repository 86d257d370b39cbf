// What the application reads of a GSM channel: the channel status with the
// modem's state in its AddInfo, the GSM status record, the text queries of
// "vx9.Status.GSMChannel." and the call statistics by clearing cause.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

// What the channel status's AddInfo tells of the modem.
enum KGsmChannelState : uint32_t {
    kgsIdle = 0,
    kgsCall = 1,
    kgsSms = 2,
    kgsModemError = 3,
    kgsSimError = 4,
    kgsNetworkError = 5,
    kgsNotReady = 6,
};

uint32_t GsmChannelState(const KGsmModemSnapshot& modem) {
    switch (modem.state) {
    case mdsReady:
        if (modem.callState != mcsIdle)
            return kgsCall;
        if (modem.smsReadState != msrIdle || modem.smsWriteState != mswIdle)
            return kgsSms;
        return kgsIdle;
    case mdsModemError: return kgsModemError;
    case mdsSIMCardError:
    case mdsSimCardOff: return kgsSimError;
    case mdsNetworkError:
    case mdsRegistryError: return kgsNetworkError;
    default: return kgsNotReady;
    }
}

// Copies at most size bytes of the text, padding with zeros (the record's
// text fields need no terminator when full).
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// The channel statistics counter of a 3GPP TS 24.008 clearing cause; -1
// for the normal clearings, which count nothing.
struct KCauseCounter {
    unsigned cause;
    int counter;
};
constexpr KCauseCounter kCauseCounters[] = {
    {0, -1},  {16, -1}, {1, 11},  {28, 11}, {3, 14},  {38, 14}, {41, 14}, {17, 7},
    {18, 8},  {19, 8},  {21, 9},  {29, 9},  {22, 10}, {27, 12}, {34, 13}, {42, 13},
};
constexpr int kOtherCauseCounter = 15;

std::mutex lookupLock;
KGsmChannel::Lookup lookup;

KChannelRef DeviceManagerLookup(uint32_t device, uint32_t channel) {
    auto* found = DeviceManager ? dynamic_cast<KDevice*>(DeviceManager->GetDevice(device)) : nullptr;
    if (!found)
        throw KBaseException("Invalid device %u", device);
    return found->GetChannelList().GetChannel(channel);
}

KChannelRef FindChannel(uint32_t device, uint32_t channel) {
    KGsmChannel::Lookup installed;
    {
        std::lock_guard<std::mutex> hold(lookupLock);
        installed = lookup;
    }
    return installed ? installed(device, channel) : DeviceManagerLookup(device, channel);
}

std::string Trimmed(const std::string& piece) {
    size_t first = 0, last = piece.size();
    while (first < last && isspace(static_cast<unsigned char>(piece[first])))
        ++first;
    while (last > first && isspace(static_cast<unsigned char>(piece[last - 1])))
        --last;
    return piece.substr(first, last - first);
}

// The pieces between the points, trimmed, without the empty ones.
std::vector<std::string> Pieces(const char* query) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = query ? query : "";; ++p) {
        if (*p == '.' || *p == '\0') {
            std::string trimmed = Trimmed(piece);
            if (!trimmed.empty())
                pieces.push_back(std::move(trimmed));
            piece.clear();
            if (*p == '\0')
                break;
        } else {
            piece += *p;
        }
    }
    return pieces;
}

// An unsigned number with the base prefixes of C; false for a piece that
// does not begin with one, or that names no device.
bool QueryNumber(const std::string& piece, uint32_t& value) {
    if (!isdigit(static_cast<unsigned char>(piece[0])))
        return false;
    const unsigned long read = std::strtoul(piece.c_str(), nullptr, 0);
    if (read >= 0xFFFFFFFFul)
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

bool IsKey(const std::string& key, const char* name, const char* number) {
    return key == name || key == number;
}

}  // namespace

void KGsmChannel::SetLookup(Lookup installed) {
    std::lock_guard<std::mutex> hold(lookupLock);
    lookup = std::move(installed);
}

void KGsmChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    status->AddInfo = GsmChannelState(Modem().Snapshot());
}

void KGsmChannel::GetGsmStatus(VX9_GSM_CHANNEL_STATUS* status) {
    const KGsmModemSnapshot modem = Modem().Snapshot();
    status->SignalStrength = static_cast<uint8_t>(modem.relativeSignal);
    status->ErrorRate = modem.bitErrorRate;
    status->RegistryStatus = modem.registryStatus;
    CopyField(status->OperatorName, modem.operatorName);
    VX9_GSM_CALL& call = status->Calls[0];
    call.Status = modem.clccStat;
    call.Mode = modem.clccMode;
    CopyField(call.Number, modem.clccNumber);
    call.Flags = static_cast<uint32_t>(modem.clccFlags);
    status->UnreadSms = modem.unreadState == 1 ? 1 : 0;
    status->EnabledFeatures = 0;
    CopyField(status->Imei, modem.serialNumber);
    status->Sim = static_cast<uint8_t>(modem.selectedSim);
}

void KGsmChannel::GsmStatusOf(KDevice& device, int channel, VX9_GSM_CHANNEL_STATUS* status) {
    KTChannelRef<KGsmChannel> gsm(device.GetChannelList().GetChannel(static_cast<uint32_t>(channel)));
    gsm->GetGsmStatus(status);
}

std::string KGsmChannel::GetICCID() { return Modem().Snapshot().iccid; }
std::string KGsmChannel::GetIMSI() { return Modem().Snapshot().imsi; }
std::string KGsmChannel::GetPhoneNumber() { return Modem().Snapshot().msisdn; }
int KGsmChannel::GetCallWaitingState() { return Modem().Snapshot().callWaitingState; }
bool KGsmChannel::Connected() { return Modem().GetCallState() == mcsSingleActive; }

int KGsmChannel::QueryInformation(const char* query, char* answer, unsigned size) {
    const std::vector<std::string> pieces = Pieces(query);
    if (pieces.size() < 3)
        return ksInvalidParams;
    uint32_t device = 0, index = 0;
    if (!QueryNumber(pieces[0], device) || !QueryNumber(pieces[1], index))
        return ksInvalidParams;
    KTChannelRef<KGsmChannel> gsm(FindChannel(device, index));
    const std::string& key = pieces[2];
    std::string text;
    if (IsKey(key, "IMSI", "10")) {
        text = gsm->GetIMSI();
    } else if (IsKey(key, "ICCID", "11")) {
        text = gsm->GetICCID();
    } else if (IsKey(key, "MSISDN", "12")) {
        text = gsm->GetPhoneNumber();
    } else if (IsKey(key, "CallWaiting", "13")) {
        gsm->GetCallWaitingStatus();
        text = std::to_string(gsm->GetCallWaitingState());
    } else if (IsKey(key, "SimCardCount", "14")) {
        text = std::to_string(gsm->GetSimCardCount());
    } else {
        return ksSuccess;
    }
    if (answer && size > 0) {
        const size_t length = std::min<size_t>(text.size(), size - 1);
        std::memcpy(answer, text.data(), length);
        answer[length] = '\0';
    }
    return ksSuccess;
}

void KGsmChannel::IncStatByCause(unsigned cause) {
    int counter = kOtherCauseCounter;
    for (const KCauseCounter& row : kCauseCounters)
        if (row.cause == cause)
            counter = row.counter;
    if (counter >= 0)
        IncStatistic(static_cast<unsigned>(counter));
}

void KGsmChannel::IncGeneralCallStat(const VX9_EVENT* event) {
    // A call cleared before it was answered failed, whatever the framework
    // would make of the disconnection.
    if (event->Code == kceDisconnect && Modem().GetCallState() != mcsSingleActive &&
        event->AddInfo != 0 && event->AddInfo != 16) {
        IncStatistic(kstOutgoingFailed);
        return;
    }
    KMixerChannel::IncGeneralCallStat(event);
}
