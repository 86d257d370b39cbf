#include "VX9/SS7/KSS7Manager.h"

#include <algorithm>
#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/VX9RConfig.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KNeighbours.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KTChannelRef.h"

std::atomic<KSS7Manager*> KSS7Manager::Instance{nullptr};
std::atomic<bool> KSS7Manager::Active{false};
std::atomic<bool> KSS7Manager::IsTerminated{false};

namespace {

std::mutex& CreationMutex() {
    static std::mutex mutex;
    return mutex;
}

// This instance is a client of the remote SS7 link when the VX9r document
// lists links.
bool IsRemoteClient() {
    return config::KConfig<config::VX9RConfig>::instance()->Get()->Client;
}

}  // namespace

KLogger& KSS7Manager::Logger() {
    static KLogger logger(klsSS7, klSS7CallControl, "SS7", "ss7_vx9");
    return logger;
}

// A new manager (a library started again in the same process) works again.
KSS7Manager::KSS7Manager() {
    IsTerminated = false;
    Active = true;
}

KSS7Manager::~KSS7Manager() {
    IsTerminated = true;
    Active = false;
    Withdraw();
}

void KSS7Manager::Withdraw() {
    KSS7Manager* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

KSS7Manager& KSS7Manager::InitializeVX9Remote() {
    std::lock_guard<std::mutex> hold(CreationMutex());
    if (KSS7Manager* existing = Instance.load())
        return *existing;
    if (IsRemoteClient()) {
        // The client's sessions exist before the manager that uses them.
        vx9remote::api::vx9rInitialize();
        auto* client = new KSS7Client();
        Instance = client;
        return *client;
    }
    auto* server = new KSS7Server();
    Instance = server;
    return *server;
}

namespace {

// Set while the library creates and owns the process's manager.
std::atomic<bool> ownedByLibrary{false};

KApiSS7Manager* CreateForLibrary() {
    return &KSS7Manager::InitializeVX9Remote();
}

// The ISUP channels and the board side reach the process's manager through
// the library core, which knows it only by these two interfaces.
KSS7CircuitControl& ProvideCircuitControl() {
    return KSS7Manager::Obtain();
}

KSS7CircuitControl* PresentCircuitControl() {
    return KSS7Manager::Instance.load();
}

KSS7BoardLinks* ProvideBoardLinks(bool create) {
    if (KSS7Manager* existing = KSS7Manager::Instance.load())
        return existing;
    return create ? &KSS7Manager::Obtain() : nullptr;
}

// A program that links the manager has it: the shipped library as well as
// the tests that drive it.
const bool gInstalled =
    (KSS7CircuitControl::SetProvider(&ProvideCircuitControl),
     KSS7CircuitControl::SetLookup(&PresentCircuitControl),
     KSS7BoardLinks::SetProvider(&ProvideBoardLinks), KSS7Manager::InstallInLibrary(true), true);

}  // namespace

KSS7Manager& KSS7Manager::Obtain() {
    if (KSS7Manager* existing = Instance.load())
        return *existing;
    if (ownedByLibrary) {
        vx9neighbours::Get().InitializeSS7Manager();
        if (KSS7Manager* made = Instance.load())
            return *made;
    }
    return InitializeVX9Remote();
}

void KSS7Manager::InstallInLibrary(bool install) {
    ownedByLibrary = install;
    vx9neighbours::SetSs7ManagerCreator(install ? &CreateForLibrary : nullptr);
}

void KSS7Manager::FinalizeRemote() {
    try {
        vx9remote::api::vx9rFinalize();
    } catch (const std::exception& e) {
        Logger().Error("%s", e.what());
    }
}

tagIsupTimer KSS7Manager::TimerOf(KIsupWait wait) {
    switch (wait) {
        case KIsupWait::AddressComplete:
            return isupT7;
        case KIsupWait::Answer:
            return isupT9;
        case KIsupWait::ReleaseComplete:
            break;
    }
    return isupT5;
}

void KSS7Manager::AddParam(rozozi::kstring& text, const char* key, const rozozi::kstring& value) {
    if (!text.empty())
        text += " ";
    text += key;
    text += "=\"";
    text += value;
    text += "\"";
}

rozozi::kstring KSS7Manager::WriteMakeCall(const KIsupIAMRequest& iam, const char* isupParam) {
    rozozi::kstring text;
    const auto number = [](int32_t value) { return rozozi::kstring(std::to_string(value)); };
    AddParam(text, "dest_addr", iam.calledNumber);
    AddParam(text, "orig_addr", iam.callingNumber);
    AddParam(text, "isup_orig_category", number(iam.category));
    AddParam(text, "isup_orig_nature", number(iam.callingNature));
    AddParam(text, "isup_orig_presentation", number(iam.presentation));
    AddParam(text, "isup_orig_screening", number(iam.screening));
    AddParam(text, "isup_dest_nature", number(iam.calledNature));
    if (isupParam)
        AddParam(text, "isup_param", rozozi::kstring(isupParam));
    return text;
}

rozozi::kstring KSS7Manager::RequestLine::Setup(const KIsupIAMRequest& iam) {
    return rozozi::fstring(">SetupRequest-NumberA[%s]-NumberB[%s]", iam.callingNumber.c_str(),
                           iam.calledNumber.c_str());
}
rozozi::kstring KSS7Manager::RequestLine::Alerting(unsigned char eventInfo) {
    return rozozi::fstring(">AlertingRequest-Evt[%d]", eventInfo);
}
rozozi::kstring KSS7Manager::RequestLine::Release(unsigned char cause) {
    return rozozi::fstring(">ReleaseRequest-Cause[%03d]", cause);
}
rozozi::kstring KSS7Manager::RequestLine::ReleaseResponse(unsigned char cause) {
    return rozozi::fstring(">ReleaseResponse-Cause[%03d]", cause);
}

bool KSS7Manager::IsLocal(const rozozi::kstring& address) {
    return address == "127.0.0.1" || address == "localhost";
}

// ---- Links ----------------------------------------------------------------------

void KSS7Manager::AddLink(KDevice* device, int link, KSignaling signaling) {
    {
        std::lock_guard<std::recursive_mutex> hold(linksMutex);
        KSS7Link entry;
        entry.device = device;
        entry.link = link;
        entry.signaling = signaling;
        links.insert(entry);
    }
    EnableLink(device->GetSerial(), link, signaling, rozozi::kstring());
}

KSS7Link& KSS7Manager::GetLink(int dev, int link) {
    std::lock_guard<std::recursive_mutex> hold(linksMutex);
    for (const KSS7Link& entry : links)
        if (entry.device && entry.device->GetSerial() == dev && entry.link == link)
            return const_cast<KSS7Link&>(entry);
    throw KBaseException("%s(%d): Invalid link D%d L%d", "VX9/SS7/KSS7Manager", __LINE__, dev,
                         link);
}

std::vector<KSS7Link> KSS7Manager::Links() {
    std::lock_guard<std::recursive_mutex> hold(linksMutex);
    return {links.begin(), links.end()};
}

// ---- Channel binding ------------------------------------------------------------

KChannelId KSS7Manager::GetChannels(int dev, int chn) {
    std::lock_guard<std::recursive_mutex> hold(channelsMutex);
    for (const KBound& entry : bound)
        if (entry.dev == dev && entry.chn == chn)
            return entry.channel;
    return {};
}

bool KSS7Manager::SetChannels(int dev, int chn, KChannelId channel) {
    std::lock_guard<std::recursive_mutex> hold(channelsMutex);
    for (const KBound& entry : bound) {
        if (entry.dev == dev && entry.chn == chn) {
            Logger().LogChannel(klWarning, dev, chn,
                                "SetChannels Error: D[%d]-C[%d] already set to Dev:%d Chn:%02d",
                                dev, chn, entry.dev, entry.chn);
            return false;
        }
    }
    bound.push_back({dev, chn, channel});
    return true;
}

void KSS7Manager::ReleaseChannels(int dev, int chn) {
    std::lock_guard<std::recursive_mutex> hold(channelsMutex);
    std::erase_if(bound, [&](const KBound& entry) { return entry.dev == dev && entry.chn == chn; });
}

bool KSS7Manager::SetChannelsReceive(int dev, int chn, KISUPChannel& channel) {
    if (IsTerminated)
        return false;
    if (!SetChannels(dev, chn, KChannelId(&channel))) {
        Logger().LogChannel(klWarning, dev, chn, "SetChannelsReceive Dev[%d]-Chn[%d] - BUSY", dev,
                            chn);
        return false;
    }
    channel.NotifySeizureStart(0, 0);
    return true;
}

// ---- Circuit status ---------------------------------------------------------------

namespace {

constexpr unsigned char kBusy = 0x01, kOutgoing = 0x02, kIncoming = 0x04, kBlockingPair = 0x06;
// Remote maintenance, local hardware and remote hardware blocking; a local
// maintenance blocking alone leaves the channel usable.
constexpr unsigned char kBlockingBits = 0x10 | 0x20 | 0x80;

}  // namespace

int KSS7Manager::ChannelStatus(int dev, int chn, const unsigned char* status, unsigned count) {
    KDevice* device = GetLink(dev, chn / kChannelsPerLink).device;
    if (!device)
        return 1;
    for (unsigned i = 0; i < count; ++i) {
        KChannelRef ref = device->GetChannelList().GetChannel(static_cast<uint32_t>(chn) + i);
        auto* channel = dynamic_cast<KISUPChannel*>(ref.Channel());
        if (!channel)
            continue;
        const unsigned char b = status[i];
        bool changed = false;
        if ((b & kBlockingPair) == kBlockingPair && (b & kBlockingBits)) {
            channel->EvBlockingInd(false, false);
            changed = true;
        } else if (channel->IsBlocked()) {
            channel->EvUnblockingInd();
            changed = true;
        }
        const KCallStatus call = channel->GetCurrentCallStatus();
        if (b & kBusy) {
            const bool incoming = b & kIncoming;
            if ((incoming && call != kcsIncoming) ||
                (!incoming && (b & kOutgoing) && call != kcsOutgoing)) {
                channel->Disconnect(nullptr);
            }
        } else if (call != kcsFree && call != kcsIncoming && call != kcsOutgoing && !changed) {
            // A channel without a call (failed by a pause) is free again. A
            // call is never ended here: where the far end has none, the
            // stack resets the circuit, and the channel hears of the end
            // from that reset.
            channel->IndRelease(0);
        }
    }
    return 0;
}
