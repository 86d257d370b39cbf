#include "VX9/SS7/KSS7Manager.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/VX9RConfig.h"
#include "VX9/Interface/KHDLCRouter.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/Neighbours/KNeighbours.h"
#include "VX9/SS7/KSS7Server.h"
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
    KSS7Manager* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

KSS7Manager& KSS7Manager::InitializeVX9Remote() {
    std::lock_guard<std::mutex> hold(CreationMutex());
    if (KSS7Manager* existing = Instance.load())
        return *existing;
    if (IsRemoteClient())
        throw KNotImplementedException("Function %s not implemented",
                                       "KSS7Manager::InitializeVX9Remote (SS7 client role)");
    auto* server = new KSS7Server();
    Instance = server;
    return *server;
}

namespace {

// The ISUP channels reach the process's manager through the library core.
KSS7CircuitControl& ProvideManager() {
    if (KSS7Manager* existing = KSS7Manager::Instance.load())
        return *existing;
    return KSS7Manager::InitializeVX9Remote();
}
const bool gProviderInstalled = (KSS7CircuitControl::SetProvider(&ProvideManager), true);

KApiSS7Manager* CreateForLibrary() {
    return &KSS7Manager::InitializeVX9Remote();
}

// The links of the devices register with the manager, which is created on
// first use.
class KSs7LinkStacks final : public KLinkStacks {
public:
    void ConfigureIsdnLink(const KIsdnLink&) override {}
    void RemoveNai(KDevice*, uint8_t) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
    int GetNaiIndexFromHdlc(KDevice*, uint8_t, bool) override { return -1; }
    int IsdnLinkActivateRequest(uint32_t) override { return 1; }
    void AddSs7Link(KDevice* device, uint32_t link, KSignaling signaling) override {
        vx9neighbours::Get().InitializeSS7Manager();
        if (KSS7Manager* manager = KSS7Manager::Instance.load())
            manager->AddLink(device, static_cast<int>(link), signaling);
    }
};

// The SS7 side of the library's HDLC manager: the board links' signal
// units and state, for the manager made on first use.
class KSs7HdlcOwners final : public KHdlcOwners {
public:
    void IsdnPhyDataInd(KDevice*, int, uint8_t* frame, uint32_t) override { std::free(frame); }
    void IsdnPhyDataConf(KDevice*, int, int) override {}
    void IsdnLinkActivateInd(KDevice*, int) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
    // The manager copies what it keeps of the frame.
    void Ss7SignalUnit(KDevice* device, int link, uint8_t* frame, uint32_t length) override {
        if (KSS7Manager* manager = Manager())
            manager->SignalUnit(device->GetSerial(), link, frame, length, rozozi::kstring());
        std::free(frame);
    }
    void Ss7SignalUnitInError(KDevice* device, int link) override {
        if (KSS7Manager* manager = Manager())
            manager->SignalUnitInError(device->GetSerial(), link, rozozi::kstring());
    }
    void Ss7TransmissionRequest(KDevice* device, int link) override {
        if (KSS7Manager* manager = Manager())
            manager->TransmissionRequest(device->GetSerial(), link, rozozi::kstring());
    }
    void Ss7LinkActivateInd(KDevice* device, int link) override {
        if (KSS7Manager* manager = Manager())
            manager->LinkActivateInd(device->GetSerial(), link, rozozi::kstring());
    }
    void Ss7LinkDeactivateInd(KDevice* device, int link) override {
        if (KSS7Manager* manager = Manager())
            manager->LinkDeactivateInd(device->GetSerial(), link, rozozi::kstring());
    }

private:
    static KSS7Manager* Manager() {
        if (KSS7Manager::IsTerminated)
            return nullptr;
        vx9neighbours::Get().InitializeSS7Manager();
        return KSS7Manager::Instance.load();
    }
};

}  // namespace

void KSS7Manager::InstallInLibrary(bool install) {
    static KSs7HdlcOwners hdlcOwners;
    vx9neighbours::SetSs7ManagerCreator(install ? &CreateForLibrary : nullptr);
    KLinkStacks::Install(install ? std::make_unique<KSs7LinkStacks>() : nullptr);
    KHdlcLibraryOwners::SetSs7(install ? &hdlcOwners : nullptr);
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
        } else if (call != kcsFree && !changed) {
            channel->IndRelease(0);
        }
    }
    return 0;
}
