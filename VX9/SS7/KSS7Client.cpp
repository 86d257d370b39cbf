#include "VX9/SS7/KSS7Client.h"

#include <atomic>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/SS7/KIsupCommands.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "ss7/config/KSs7Timers.h"

using namespace vx9remote::api;
using rozozi::kstring;

namespace {

// The disconnect's type, then the ISUP parameter text where there is one.
kstring ParamsOf(int type, const char* isupParam) {
    kstring text;
    if (type)
        KSS7Manager::AddParam(text, "type", kstring(std::to_string(type)));
    if (isupParam)
        KSS7Manager::AddParam(text, "isup_param", kstring(isupParam));
    return text;
}

kstring IsupOnly(const char* isupParam) {
    return ParamsOf(0, isupParam);
}

void Trace(int dev, int chn, const kstring& line) {
    KSS7Manager::Logger().LogChannel(klTrace, dev, chn, "%s", line.c_str());
}

// The link's flags are written from the connect thread, the session's event
// thread and the board threads.
std::atomic_ref<uint8_t> Enabled(KSS7Link& link) {
    return std::atomic_ref<uint8_t>(link.enabled);
}

std::atomic_ref<int32_t> State(KSS7Link& link) {
    return std::atomic_ref<int32_t>(link.state);
}

KISUPChannel* IsupChannelOf(KDevice& device, int chn) {
    KChannelRef ref = device.GetChannelList().GetChannel(static_cast<uint32_t>(chn));
    return dynamic_cast<KISUPChannel*>(ref.Channel());
}

}  // namespace

KSS7Client::KSS7Client() {
    SetClientManager(this);
}

KSS7Client::~KSS7Client() {
    Withdraw();
    SetClientManager(nullptr);
}

int KSS7Client::FinalizeInit() {
    std::lock_guard<std::recursive_mutex> hold(linksMutex);
    for (const KSS7Link& entry : links) {
        if (!entry.device)
            continue;
        const int dev = entry.device->GetSerial();
        if (const int result = vx9rStart(dev, entry.link))
            Logger().Error("Error starting connection in VX9-R - Dev[%d]-Link[%d]: Error: %d", dev,
                           entry.link, result);
    }
    return 0;
}

// ---- Link indications ------------------------------------------------------------------

void KSS7Client::TransmissionRequest(int dev, int link, const kstring&) {
    if (Enabled(GetLink(dev, link)))
        vx9rTransmissionRequest(dev, link);
}

void KSS7Client::SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                            const kstring&) {
    if (Enabled(GetLink(dev, link)))
        vx9rSignalUnit(dev, link, const_cast<unsigned char*>(data), length);
}

void KSS7Client::SignalUnitInError(int dev, int link, const kstring&) {
    if (Enabled(GetLink(dev, link)))
        vx9rSignalUnitInError(dev, link);
}

void KSS7Client::LinkActivateInd(int dev, int link, const kstring&) {
    KSS7Link& entry = GetLink(dev, link);
    if (Enabled(entry))
        vx9rLinkActivate(dev, link);
    State(entry) = KSS7Link::kActivated;
}

void KSS7Client::LinkDeactivateInd(int dev, int link, const kstring&) {
    KSS7Link& entry = GetLink(dev, link);
    if (Enabled(entry))
        vx9rLinkDeactivate(dev, link);
    State(entry) = KSS7Link::kDeactivated;
}

void KSS7Client::EnableLink(int dev, int link, KSignaling signaling, const kstring&) {
    if (Enabled(GetLink(dev, link)))
        vx9rEnableLink(dev, link, signaling);
}

int KSS7Client::QueryInformation(const char* query, char* answer, unsigned size) {
    if (answer && size)
        answer[0] = '\0';
    const int result = vx9rQueryInformation(query, answer, size);
    if (result != 0)
        Logger().Notice("Error sending QueryInformation: Query[%s]. Error: %d", query ? query : "",
                        result);
    return result;
}

// ---- Call-control requests ---------------------------------------------------------------

void KSS7Client::Command(int dev, int chn, int code, const kstring& params) {
    VX9_COMMAND command{chn, code, params.empty() ? nullptr : const_cast<char*>(params.c_str())};
    vx9rSendCommand(dev, &command);
}

void KSS7Client::SetupRequest(int dev, int chn, const KIsupIAMRequest& iam, const kstring&,
                              const char* isupParam) {
    Command(dev, chn, CM_MAKE_CALL, WriteMakeCall(iam, isupParam));
    Trace(dev, chn, RequestLine::Setup(iam));
}

void KSS7Client::AlertingRequest(int dev, int chn, unsigned char eventInfo, const kstring&,
                                 const char* isupParam) {
    Command(dev, chn, eventInfo == kIsupInbandInformation ? CM_PRE_CONNECT : CM_RINGBACK,
            IsupOnly(isupParam));
    Trace(dev, chn, RequestLine::Alerting(eventInfo));
}

void KSS7Client::SetupResponse(int dev, int chn, const kstring&, const char* isupParam) {
    Command(dev, chn, CM_CONNECT, IsupOnly(isupParam));
    Trace(dev, chn, RequestLine::kSetupResponse);
}

void KSS7Client::ReleaseRequest(int dev, int chn, unsigned char cause, const kstring&,
                                const char* isupParam) {
    Command(dev, chn, CM_DISCONNECT, ParamsOf(kIsupRelease, isupParam));
    Trace(dev, chn, RequestLine::Release(cause));
}

void KSS7Client::ReleaseResponse(int dev, int chn, unsigned char cause, const kstring&,
                                 const char* isupParam) {
    Command(dev, chn, CM_DISCONNECT, ParamsOf(kIsupReleaseResponse, isupParam));
    Trace(dev, chn, RequestLine::ReleaseResponse(cause));
}

void KSS7Client::BlockingRequest(int dev, int chn, const kstring&) {
    Command(dev, chn, CM_LOCK_INCOMING, {});
    Trace(dev, chn, RequestLine::kBlocking);
}

void KSS7Client::UnblockingRequest(int dev, int chn, const kstring&) {
    Command(dev, chn, CM_UNLOCK_INCOMING, {});
    Trace(dev, chn, RequestLine::kUnblocking);
}

void KSS7Client::ResetCircuitRequest(int dev, int chn, const kstring&) {
    Command(dev, chn, CM_ISUP_RESET_CIRCUIT, {});
    Trace(dev, chn, RequestLine::kReset);
}

void KSS7Client::CheckToneReport(int dev, int chn, bool present) {
    Logger().LogChannel(klWarning, dev, chn, "Check tone %s dropped: the server runs no check here",
                        present ? "back" : "gone");
}

void KSS7Client::AddressCompResponse(int dev, int chn, const kstring&) {
    Command(dev, chn, CM_END_OF_NUMBER, {});
    Trace(dev, chn, RequestLine::kAddressComplete);
}

unsigned KSS7Client::IsupTimerMs(tagIsupTimer timer) {
    return config::kIsupTimerTable[timer].def;
}

// ---- The server's side --------------------------------------------------------------------

int KSS7Client::Reconnect(int dev, int link) {
    KSS7Link& entry = GetLink(dev, link);
    if (Enabled(entry))
        return 0;
    const int result = vx9rEnableLink(dev, link, entry.signaling);
    if (result != 0) {
        Logger().Warning("Error activating SS7 link - Dev[%d]-Link[%d]: Error: %d", dev, link,
                         result);
        return 1;
    }
    Enabled(entry) = 1;
    KHDLCManager::Instance().LinkActivateRequest(entry.device, static_cast<uint8_t>(link));
    // The server learns the board's last reported state again.
    switch (State(entry).load()) {
        case KSS7Link::kActivated:
            LinkActivateInd(dev, link, kstring());
            break;
        case KSS7Link::kDeactivated:
            LinkDeactivateInd(dev, link, kstring());
            break;
        default:
            break;
    }
    return 0;
}

void KSS7Client::ServerOut(int dev, int link) {
    KSS7Link& entry = GetLink(dev, link);
    Enabled(entry) = 0;
    if (entry.signaling == ksigISUPPassive || !entry.device)
        return;
    // The channels of link n are 30n to 30n + 29.
    for (int chn = kChannelsPerLink * link; chn < kChannelsPerLink * (link + 1); ++chn)
        if (KISUPChannel* channel = IsupChannelOf(*entry.device, chn))
            channel->EvBlockingInd(false, true);
}

int KSS7Client::ReceiveEvent(int dev, int chn, VX9_EVENT& event) {
    if (IsTerminated)
        return 1;
    const unsigned id = static_cast<unsigned>(event.Code) & 0xFF;
    if (!DeviceManager)
        throw KBaseException("Invalid device %d", dev);
    auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(static_cast<unsigned>(dev)));
    if (!device) {
        Logger().Notice("ReceiveEvent:MessageId[0x%02X]-Dev[%d]-Chn[%d] - Invalid Device!", id, dev,
                        chn);
        return 1;
    }
    KISUPChannel* channel = IsupChannelOf(*device, chn);
    if (!channel) {
        Logger().Notice("ReceiveEvent:MessageId[0x%02X]-Dev[%d]-Chn[%d] - Invalid Channel!", id,
                        dev, chn);
        return 1;
    }
    int result = 1;
    const int info = event.ObjectInfo;
    switch (id) {
        case kceChannelFree:
            if (info == 2)
                result = channel->EvDiscConf(event.AddInfo);
            else if (info == 4 || info == 7)
                result = channel->EvUnblockingInd();
            else if (info == 5)
                result = channel->EvResetInd();
            else if (info == 8)
                result = channel->EvResetConf(0);
            break;
        case kceConnect:
            result = channel->EvConnectedInd();
            break;
        case kceDisconnect:
            result = channel->EvDiscInd(event.AddInfo);
            break;
        case kceCallSuccess:
            result = channel->EvAlertingInd();
            break;
        case kceNewCall: {
            const char* text = event.Params ? static_cast<const char*>(event.Params) : "";
            result = channel->EvInitialAddress(ReadMakeCall(text, nullptr));
            break;
        }
        case KISUPChannel::EvIsupProgressIndicator:
            result = channel->EvProgressInd();
            break;
        case kceChannelFail:
            if (info == 3 || info == 6)
                result = channel->EvBlockingInd(false, false);
            else if (info == 9)
                result = channel->EvBlockingInd(true, false);
            else if (info == 10)
                result = channel->EvBlockingInd(false, true);
            else if (info == 8)
                result = channel->EvResetConf(1);
            break;
        default:
            Logger().Warning("ReceiveEvent:MessageId[0x%02X]-Dev[%d]-Chn[%d] - Not proceeded!", id,
                             dev, chn);
            break;
    }
    if (result != 0) {
        Logger().Warning("ReceiveEvent:MessageId[0x%02X]-Dev[%d]-Chn[%d] - Returned fail!", id, dev,
                         chn);
        return result;
    }
    return 0;
}
