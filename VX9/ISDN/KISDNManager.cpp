#include "VX9/ISDN/KISDNManager.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "KIsdn/IsdnTimerTable.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KEventBlock.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

std::atomic<KISDNManager*> current{nullptr};

constexpr int CmIsdnDisableLink = 245;
constexpr int CmIsdnEnableLink = 246;
constexpr unsigned E1LinkChannels = 30;
constexpr unsigned T1LinkChannels = 24;
constexpr unsigned T1BChannels = 23;

// The link stacks of a process whose ISDN manager runs; SS7 links go to
// the SS7 manager as in every process.
class KIsdnLinkStacks final : public KLinkStacks {
public:
    explicit KIsdnLinkStacks(KISDNManager& manager) : manager(manager) {}
    void ConfigureIsdnLink(const KIsdnLink& link) override { manager.ConfigureLink(link); }
    void RemoveNai(KDevice* device, uint8_t link) override {
        manager.RemoveNai(static_cast<uint32_t>(device->GetSerial()), link);
    }
    void IsdnLinkDeactivateInd(KDevice* device, int link) override {
        manager.IsdnLinkDeactivateInd(device, link);
    }
    int GetNaiIndexFromHdlc(KDevice* device, uint8_t link, bool exact) override {
        return manager.GetNaiIndexFromHdlc(device, link, exact);
    }
    int IsdnLinkActivateRequest(uint32_t nai) override { return manager.LinkActivateRequest(nai); }

private:
    KISDNManager& manager;
};

KDevice* FindBySerial(uint32_t serial) {
    if (!DeviceManager)
        return nullptr;
    try {
        return dynamic_cast<KDevice*>(DeviceManager->GetDevice(serial));
    } catch (const KBaseException&) {
        return nullptr;
    }
}

void CopyDigits(char (&to)[22], const rozozi::kstring& digits) {
    strncpy(to, digits.c_str(), KISDNChannel::MaxDigits);
    to[KISDNChannel::MaxDigits] = '\0';
}

// The user-user holder of an application block, cut to 254 bytes.
Q931UserUser* UserUserOf(const KUserInformationEx& block) {
    constexpr int32_t MaxUserUser = 254;
    auto* holder = new Q931UserUser();
    holder->protocolDiscriminator = static_cast<uint8_t>(block.ProtocolDescriptor);
    holder->length = std::clamp<int32_t>(block.UserInfoLength, 0, MaxUserUser);
    memcpy(holder->information, block.UserInfo, static_cast<size_t>(holder->length));
    return holder;
}

// The subaddress holder of one side of an application block; null when
// that side is empty.
Q931CallingPartySubaddress* SubaddressOf(const KISDNSubaddress& side) {
    if (side.Length <= 0)
        return nullptr;
    auto* holder = new Q931CallingPartySubaddress();
    holder->type = static_cast<uint8_t>(side.Type & 7);
    holder->oddEven = side.OddEven ? 1 : 0;
    holder->length = std::min<int32_t>(side.Length, sizeof(holder->information));
    memcpy(holder->information, side.Data, static_cast<size_t>(holder->length));
    return holder;
}

}  // namespace

KLogger& KISDNManager::Logger() {
    return KISDNChannel::Logger;
}

KISDNManager* KISDNManager::Current() {
    return current.load();
}

KISDNManager::KISDNManager(KIsdnStackApi stack, DeviceFinder finder)
    : api(stack), devices(finder ? std::move(finder) : DeviceFinder(&FindBySerial)) {
    current.store(this);
    VX9Interface table{&ClientEntry,      &ManagementEntry, &GetFreeTimeslot,
                       &GetTimeSlotOfCall, &GetCallId,       &SetCallId,
                       &LinkActivateRequestEntry, &PhyDataReq};
    api.RegisterInterfaceCallbacks(&table);
    naiCount = 0;
    api.Init();
    messageThread = std::thread([this] { MessageThread(); });
    KHDLCManager::Install(std::make_unique<KHDLCRouter>(*this));
    KLinkStacks::Install(std::make_unique<KIsdnLinkStacks>(*this));
}

KISDNManager::~KISDNManager() {
    terminated = true;
    KLinkStacks::Install(nullptr);
    KHDLCManager::Install(nullptr);
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        stopThread = true;
    }
    queueSignal.notify_all();
    if (messageThread.joinable())
        messageThread.join();
    api.ShutDown();
    current.store(nullptr);
}

std::unique_ptr<KISDNManager> KISDNManager::Load(const char* file) {
    std::shared_ptr<KISDNLib> library;
    try {
        library = std::make_shared<KISDNLib>(file);
    } catch (const KBaseException& e) {
        if (Monitor)
            Monitor->ApiLog().Warning("Unable to load ISDN library: %s", e.what());
        throw;
    }
    auto manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library));
    manager->library = std::move(library);
    return manager;
}

// ---- Links -------------------------------------------------------------------

bool KISDNManager::IsISDNSignaling(KSignaling signaling) {
    return signaling == ksigISDNUser || signaling == ksigISDNNetwork ||
           signaling == ksigISDNPassive;
}

int KISDNManager::KSigToISDNSig(KSignaling signaling) {
    if (signaling == ksigISDNNetwork)
        return ivNetwork;
    if (signaling == ksigISDNPassive)
        return ivPassive;
    return ivUser;
}

namespace {
// The timers of the stack's tables that take a configured value, from the
// profile's timer of the same key; the others keep the stack's default.
template <size_t N>
void TakeTimers(ISDNInterfaceConfig& config, const std::array<KIsdnTimerRow, N>& table,
                const KIsdnTimers& timers) {
    for (const KIsdnTimerRow& row : table)
        if (const uint32_t* value = row.configured ? timers.Find(row.name) : nullptr)
            config.*row.field = *value;
}
}  // namespace

// The interface configuration of a link: the stack's defaults, or the
// values of the link's ISDN profile.
ISDNInterfaceConfig ConfigOf(const KIsdnLink& link) {
    ISDNInterfaceConfig config;
    if (link.profile) {
        const auto& isdn = link.profile->GetSignalingConfig<KIsdnProfile>();
        TakeTimers(config, kQ931TimerTable, isdn.IsdnTimers);
        TakeTimers(config, kLapdTimerTable, isdn.IsdnTimers);
        config.LAPDWindowSize = isdn.LAPDWindowSize;
        config.TimeslotOffsetOption = static_cast<uint8_t>(isdn.TimeslotOffsetOption);
        config.AlwaysSendChannelId = isdn.AlwaysSendChannelId ? 1 : 0;
        config.AllowTransmissionInTimeoutRecovery = isdn.AllowTransmissionInTimeoutRecovery ? 1 : 0;
        config.RestartProcedureOnLinkEstablish = isdn.RestartProcedureOnLinkEstablish;
        config.T1 = link.t1;
    }
    return config;
}

int KISDNManager::ConfigureLink(const KIsdnLink& link) {
    const ISDNInterfaceConfig config = ConfigOf(link);
    std::lock_guard<std::mutex> hold(linksMutex);
    const int nai = FindOrAddNai(link);
    NaiEntry& entry = nais[nai];
    // The profile object is new after every reload, even when unchanged.
    entry.profile = link.profile;
    if (SameLink(entry, link, config)) {
        const int32_t digits = IncomingDigitsOf(entry);
        if (digits != entry.incomingDigits) {
            entry.incomingDigits = digits;
            api.SetDDRDigitCount(nai, digits);
        }
        Logger().LogLink(klTrace, static_cast<int>(entry.device), entry.link,
                         "Link unchanged: NaiIndex: %d", nai);
        return nai;
    }
    if (entry.removed) {
        entry.removed = 0;
        api.LinkActivateInd(nai);
    }
    entry.device = link.device;
    entry.link = link.link;
    entry.dChannel = link.dChannel;
    entry.signaling = link.signaling;
    entry.t1 = link.t1;
    entry.config = config;
    entry.activatedOnce = 0;
    entry.linkDown = 0;
    if (nai == naiCount)
        ++naiCount;
    ISDNInterfaceConfig given = config;
    api.SetConfig(nai, &given);
    Logger().LogLink(klTrace, static_cast<int>(entry.device), entry.link,
                     "Link Enabled: NaiIndex: %d, Signaling: %02d, Signaling Channel: %d", nai,
                     static_cast<int>(entry.signaling), entry.dChannel);
    api.LinkConfigure(nai, static_cast<int32_t>(entry.device), entry.link,
                      KSigToISDNSig(static_cast<KSignaling>(entry.signaling)));
    api.LinkEnabledInd(nai);
    entry.incomingDigits = IncomingDigitsOf(entry);
    api.SetDDRDigitCount(nai, entry.incomingDigits);
    api.LinkActivateInd(nai);
    return nai;
}

// The entry of the link, or the next free one (counted once it is filled).
int KISDNManager::FindOrAddNai(const KIsdnLink& link) {
    for (int n = 0; n < naiCount; ++n)
        if (nais[n].device == link.device && nais[n].link == link.link)
            return n;
    if (naiCount >= MaxNai)
        throw KBaseException("No NAI left for link %d of device %u", link.link, link.device);
    nais[naiCount] = NaiEntry{};
    return naiCount;
}

// A link in use whose every setting the stack holds already.
bool KISDNManager::SameLink(const NaiEntry& entry, const KIsdnLink& link,
                            const ISDNInterfaceConfig& config) {
    return entry.signaling != 0 && !entry.removed && entry.device == link.device &&
           entry.link == link.link && entry.dChannel == link.dChannel &&
           entry.signaling == link.signaling && entry.t1 == link.t1 && entry.config == config;
}

int32_t KISDNManager::IncomingDigitsOf(const NaiEntry& entry) const {
    KDevice* device = devices(entry.device);
    KLink* deviceLink = device && entry.link < static_cast<unsigned>(device->GetLinkCount())
                            ? device->GetLink(entry.link)
                            : nullptr;
    return deviceLink ? static_cast<int32_t>(deviceLink->GetIncomingDigitsCount()) : 4;
}

void KISDNManager::RemoveNai(uint32_t device, uint8_t link) {
    std::lock_guard<std::mutex> hold(linksMutex);
    for (int n = 0; n < naiCount; ++n)
        if (nais[n].device == device && nais[n].link == link) {
            nais[n].removed = 1;
            api.LinkDeactivateInd(n);
            api.LinkConfigure(n, static_cast<int32_t>(device), link, 0);
            return;
        }
}

int KISDNManager::GetNaiIndexFromHdlc(KDevice* device, uint8_t link, bool exact) {
    if (terminated || !device)
        return -1;
    const auto serial = static_cast<uint32_t>(device->GetSerial());
    const int kind = device->GetDeviceType();
    const bool paired = !exact && (kind == 3 || kind == 24);
    for (int n = 0; n < naiCount; ++n) {
        if (nais[n].device != serial)
            continue;
        if (paired ? (nais[n].link & ~1) == (link & ~1) : nais[n].link == link)
            return n;
    }
    return -1;
}

int KISDNManager::LinkActivateRequest(uint32_t nai) {
    if (terminated || !ValidNai(nai))
        return 1;
    NaiEntry& entry = nais[nai];
    KDevice* device = DeviceOf(static_cast<int>(nai));
    if (!device)
        return 1;
    const int result = KHDLCManager::Instance().LinkActivateRequest(device, entry.link);
    if (result != 0) {
        Logger().Warning("ISDN link could not start properly, Nai[%d]-Device[%d]-Link[%d]",
                         static_cast<int>(nai), static_cast<int>(entry.device), entry.link);
        return result;
    }
    entry.activatedOnce = 1;
    return 0;
}

// ---- D channel -----------------------------------------------------------------

void KISDNManager::IsdnPhyDataInd(KDevice* device, int link, uint8_t* frame, uint32_t length) {
    const int nai = GetNaiIndexFromHdlc(device, static_cast<uint8_t>(link), false);
    if (nai < 0) {
        free(frame);
        return;
    }
    api.PhyDataInd(nai, frame, static_cast<int32_t>(length));
}

void KISDNManager::IsdnPhyDataConf(KDevice* device, int link, int status) {
    const int nai = GetNaiIndexFromHdlc(device, static_cast<uint8_t>(link), false);
    if (status != 0) {
        const char* text = status == 1   ? "Buffer Overflow"
                           : status == 2 ? "FIFO full"
                           : status == 3 ? "Finished with error (unknown)"
                                         : "(unknown)";
        Logger().LogLink(klWarning, device->GetSerial(), link, "DataConfirmation[%d] = %s", status,
                         text);
    }
    api.PhyDataConf(nai, status == 0);
}

// A link without an interface (none configured, or the library stopping,
// its modules' links going down) has nothing to tell the stack.
void KISDNManager::IsdnLinkActivateInd(KDevice* device, int link) {
    const int nai = GetNaiIndexFromHdlc(device, static_cast<uint8_t>(link), false);
    if (nai < 0)
        return;
    Logger().LogLink(klTrace, device->GetSerial(), link, "LinkActivateInd (Nai=%d)", nai);
    api.LinkActivateInd(nai);
}

void KISDNManager::IsdnLinkDeactivateInd(KDevice* device, int link) {
    const int nai = GetNaiIndexFromHdlc(device, static_cast<uint8_t>(link), false);
    if (nai < 0)
        return;
    Logger().LogLink(klTrace, device->GetSerial(), link, "LinkDeactivateInd (Nai=%d)", nai);
    api.LinkDeactivateInd(nai);
}

int KISDNManager::PhyDataReq(uint32_t nai, uint8_t* header, uint32_t headerLength,
                             uint8_t* payload, uint32_t payloadLength) {
    KISDNManager* self = Current();
    if (!self || self->terminated)
        return 1;
    const uint32_t total = headerLength + (payload ? payloadLength : 0);
    if (!self->ValidNai(nai) || !header || total > MaxFrame) {
        Logger().Warning("PhyDataReq invalid params: NaiId(%u), p1(%p), p1len(%u), p2(%p), p2Len(%u)",
                         nai, static_cast<void*>(header), headerLength,
                         static_cast<void*>(payload), payloadLength);
        return ksInvalidParams;
    }
    uint8_t buffer[MaxFrame];
    memcpy(buffer, header, headerLength);
    if (payload && payloadLength)
        memcpy(buffer + headerLength, payload, payloadLength);
    KDevice* device = self->DeviceOf(static_cast<int>(nai));
    if (!device)
        return 1;
    return KHDLCManager::Instance().PhyDataReq(device, self->nais[nai].link, buffer, total);
}

// ---- Link commands -----------------------------------------------------------------

int KISDNManager::LinkRequest(KDevice* device, int32_t link, bool activate) {
    const char* name = activate ? "CM_ISDN_ENABLE_LINK" : "CM_ISDN_DISABLE_LINK";
    if (link < 0 || link >= device->GetLinkCount()) {
        Logger().Notice("%s refused: the device has no link %d", name, static_cast<int>(link));
        return ksInvalidParams;
    }
    const int nai = GetNaiIndexFromHdlc(device, static_cast<uint8_t>(link), false);
    if (nai < 0 || nais[nai].removed) {
        Logger().LogLink(klNotice, device->GetSerial(), link, "%s refused: no ISDN signalling",
                         name);
        return ksInvalidParams;
    }
    Logger().LogLink(klTrace, device->GetSerial(), link,
                     activate ? "LinkActivateReq (Nai=%d)" : "LinkDeactivateReq (Nai=%d)", nai);
    (activate ? api.LinkActivateReq : api.LinkDeactivateReq)(nai);
    return ksSuccess;
}

int KISDNManager::CmdEnableLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KISDNManager* self = Current();
    return self && device ? self->LinkRequest(device, command->Object, true) : ksInvalidParams;
}

int KISDNManager::CmdDisableLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KISDNManager* self = Current();
    return self && device ? self->LinkRequest(device, command->Object, false) : ksInvalidParams;
}

void KISDNManager::InstallCommands(KDevice& device) {
    using rowhandlers::Row;
    const std::pair<int, KDefHandler> rows[] = {{CmIsdnDisableLink, Row(&CmdDisableLink)},
                                                {CmIsdnEnableLink, Row(&CmdEnableLink)}};
    for (const auto& [code, handler] : rows)
        if (device.GetCmdDef(code))
            device.InitCmdDef(code, handler);
}

int KISDNManager::LinkActivateRequestEntry(uint32_t nai) {
    KISDNManager* self = Current();
    return self ? self->LinkActivateRequest(nai) : 1;
}

// ---- Channels ------------------------------------------------------------------

KDevice* KISDNManager::DeviceOf(int nai) const {
    return devices(nais.at(static_cast<size_t>(nai)).device);
}

uint32_t KISDNManager::LinkChannelCount(int nai) const {
    return nais[nai].t1 ? T1LinkChannels : E1LinkChannels;
}

bool KISDNManager::CountsWithoutDChannel(int nai) const {
    const NaiEntry& entry = nais.at(static_cast<size_t>(nai));
    return entry.profile &&
           entry.profile->GetSignalingConfig<KIsdnProfile>().TimeslotOffsetOption == 1;
}

uint8_t KISDNManager::TimeslotOf(int nai, uint32_t n) const {
    if (nais.at(static_cast<size_t>(nai)).t1 || CountsWithoutDChannel(nai))
        return static_cast<uint8_t>(n + 1);
    // E1 timeslots 1-15 and 17-31: the D channel holds timeslot 16.
    return static_cast<uint8_t>(n < 15 ? n + 1 : n + 2);
}

KChannelRef KISDNManager::ChannelOf(int nai, uint8_t b) const {
    if (nai > MaxNai || b == 0)
        throw KBaseException("Invalid params in %s ( nai=%d, bchan=%d )", "GetChannelFromChannelId",
                             nai, static_cast<int>(b));
    const NaiEntry& entry = nais[nai];
    const uint32_t first = entry.link * LinkChannelCount(nai);
    const uint32_t index =
        entry.t1 || b <= 15 || CountsWithoutDChannel(nai) ? first + b - 1u : first + b - 2u;
    KDevice* device = DeviceOf(nai);
    if (!device)
        throw KBaseException("Channel on D%d C%03d does not belong to any NAI",
                             static_cast<int>(entry.device), static_cast<int>(index));
    return device->GetChannelList().GetChannel(index);
}

KISDNChannel* KISDNManager::IsdnChannelOf(const KChannelRef& ref) const {
    return dynamic_cast<KISDNChannel*>(ref.Channel());
}

int KISDNManager::GetNai(uint32_t device, uint32_t channel) {
    for (int n = 0; n < naiCount; ++n) {
        if (nais[n].device != device)
            continue;
        uint32_t position = channel / LinkChannelCount(n);
        if (nais[n].signaling == ksigISDNPassive)
            position &= ~1u;
        if (nais[n].link == position)
            return n;
    }
    throw KBaseException("Channel on D%d C%03d does not belong to any NAI", static_cast<int>(device),
                         static_cast<int>(channel));
}

bool KISDNManager::IsLinkDown(int nai) const {
    return nai >= 0 && nai < naiCount && nais[nai].linkDown;
}

int32_t KISDNManager::CreateCall(const KChannelRef& channel) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    KISDNChannel* isdn = IsdnChannelOf(channel);
    if (!isdn)
        return -1;
    const int nai = isdn->GetNai();
    if (!api.IsLinkUp(nai))
        return -1;
    const int32_t callId = api.CreateCall(nai);
    if (callId != -1)
        callIds[static_cast<uint32_t>(callId)] = KChannelId(channel);
    return callId;
}

KChannelId KISDNManager::GetChannelFromCallId(uint32_t callId) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    auto found = callIds.find(callId);
    return found == callIds.end() ? KChannelId() : found->second;
}

bool KISDNManager::SetChannelToCallId(uint32_t callId, const KChannelId& channel) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    callIds[callId] = channel;
    return true;
}

void KISDNManager::ReleaseCallId(uint32_t callId, const KMixerChannel* channel) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    auto found = callIds.find(callId);
    if (found == callIds.end() || found->second.IsEmpty())
        return;
    try {
        if (found->second.Ref().Channel() == channel)
            callIds.erase(found);
    } catch (const KBaseException&) {
        callIds.erase(found);  // the channel was replaced: nothing reaches it any more
    }
}

uint8_t KISDNManager::GetFreeTimeslot(uint32_t nai, uint32_t callId, uint8_t origin) {
    KISDNManager* self = Current();
    if (!self || self->terminated || !self->ValidNai(nai))
        return NoTimeslot;
    std::lock_guard<std::recursive_mutex> hold(self->mutex);
    const NaiEntry& entry = self->nais[nai];
    KDevice* device = self->DeviceOf(static_cast<int>(nai));
    const uint32_t count = entry.t1 ? T1BChannels : E1LinkChannels;
    const uint32_t first = entry.link * self->LinkChannelCount(static_cast<int>(nai));
    for (uint32_t n = 0; device && n < count; ++n) {
        if (first + n >= static_cast<uint32_t>(device->GetChannelCount()))
            break;
        KChannelRef ref = device->GetChannelList().GetChannel(first + n);
        KISDNChannel* channel = self->IsdnChannelOf(ref);
        if (!channel) {
            Logger().Warning("GetFreeTimeslot-Device[%d]-Link[%d]-CallId[%d] - NOT AN ISDN LINK",
                             static_cast<int>(entry.device), entry.link, static_cast<int>(callId));
            return NoTimeslot;
        }
        if (channel->GetCallId() == -1 && channel->GetCurrentCallStatus() == kcsFree) {
            channel->Reserve(callId, origin);
            self->callIds[callId] = KChannelId(ref);
            channel->Trace("CallId[%d] GetFreeTimeslot", static_cast<int>(callId));
            return self->TimeslotOf(static_cast<int>(nai), n);
        }
    }
    Logger().Warning("GetFreeTimeslot-Device[%d]-Link[%d]-CallId[%d] - NO FREE CHANNELS",
                     static_cast<int>(entry.device), entry.link, static_cast<int>(callId));
    return NoTimeslot;
}

uint8_t KISDNManager::GetTimeSlotOfCall(uint32_t callId) {
    KISDNManager* self = Current();
    if (!self || self->terminated)
        return NoTimeslot;
    KChannelId id = self->GetChannelFromCallId(callId);
    if (!id.IsEmpty()) {
        KChannelRef ref = id.Ref();
        if (KISDNChannel* channel = self->IsdnChannelOf(ref)) {
            const int nai = channel->GetNai();
            const uint32_t n = ref->GetLinkChannelNumber();
            const uint8_t timeslot = self->TimeslotOf(nai, n);
            channel->Trace("CallId[%d] GetTimeslot = %d", static_cast<int>(callId), timeslot);
            return timeslot;
        }
    }
    Logger().Warning("CallId[%d] GetTimeslot for invalid CallId", static_cast<int>(callId));
    return NoTimeslot;
}

int32_t KISDNManager::GetCallId(uint32_t nai, uint8_t b) {
    KISDNManager* self = Current();
    if (!self || self->terminated || !self->ValidNai(nai))
        return -1;
    KChannelRef ref = self->ChannelOf(static_cast<int>(nai), b);
    return ref.Get<KISDNChannel>().GetCallId();
}

void KISDNManager::SetCallId(uint32_t nai, uint8_t b, uint32_t callId, uint8_t origin) {
    KISDNManager* self = Current();
    if (!self || self->terminated || !self->ValidNai(nai))
        return;
    std::lock_guard<std::recursive_mutex> hold(self->mutex);
    KChannelRef ref = self->ChannelOf(static_cast<int>(nai), b);
    KISDNChannel& channel = ref.Get<KISDNChannel>();
    if (channel.GetCallId() != -1) {
        channel.SetCallId(static_cast<int32_t>(callId));
        channel.Log(klError,
                    "SetCallId(nai=%d, bchan=%u, callid=%u, origin=%d) CHANNEL WAS NOT FREE!!!",
                    static_cast<int>(nai), b, callId, origin);
    }
    if (static_cast<int32_t>(callId) != -1) {
        channel.Reserve(callId, origin);
        self->callIds[callId] = KChannelId(ref);
        channel.Trace("CallId[%d] SetCallId", static_cast<int>(callId));
    }
}

// ---- Indications ---------------------------------------------------------------

void KISDNManager::ClientEntry(Q931ClientMsg* message) {
    KISDNManager* self = Current();
    if (!self || self->terminated || !message)
        return;
    // Nothing a channel throws may cross into the stack library.
    try {
        self->Route(*message);
    } catch (const std::exception& e) {
        Logger().Error("ClientEntry: %s (CallId: %d type %d)", e.what(), message->callId,
                       message->msgType);
    }
}

void KISDNManager::Route(Q931ClientMsg& m) {
    // No ISDN channel for the call: a release has nothing left to end.
    auto noChannel = [&] {
        if (m.msgType != Q931_RELEASE_IND)
            LogIsdnMessage(klNotice, "Invalid channel. Signaling changed? CallId: ", &m);
    };
    KChannelId id = GetChannelFromCallId(static_cast<uint32_t>(m.callId));
    if (id.IsEmpty())
        return noChannel();
    KChannelRef ref = id.Ref();
    KISDNChannel* channel = IsdnChannelOf(ref);
    if (!channel)
        return noChannel();
    switch (m.msgType) {
    case Q931_SETUP_IND:
        channel->EvSetupInd(static_cast<Q931SetupInd&>(m));
        break;
    case Q931_CALL_PROC_IND:
        channel->EvCallProcInd(static_cast<Q931ChannelProgressInd&>(m));
        break;
    case Q931_MORE_INFO_IND:
        channel->EvMoreInfoInd(static_cast<Q931ChannelProgressInd&>(m));
        break;
    case Q931_ALERTING_IND:
        channel->EvAlertingInd(static_cast<Q931ChannelProgressInd&>(m));
        break;
    case Q931_CONNECTED_IND:
        channel->EvConnectedInd(static_cast<Q931ChannelProgressInd&>(m));
        break;
    case Q931_RELEASE_IND:
        channel->EvReleaseInd(static_cast<Q931ReleaseInd&>(m));
        break;
    case Q931_DISC_IND:
        channel->EvDiscInd(static_cast<Q931DiscInd&>(m));
        break;
    case Q931_PROGRESS_IND:
        channel->EvProgressInd(static_cast<Q931ProgressInd&>(m));
        break;
    case Q931_USER_INFO_IND:
        channel->EvUserInformationInd(static_cast<Q931UserInformationInd&>(m));
        break;
    case Q931_SSCT_RES:
        channel->EvSingleStepTransferRes(static_cast<SingleStepTransferRes&>(m));
        break;
    case Q931_CALL_TRANSFER_RES:
        channel->EvCallTransferRes(static_cast<CallTransferRes&>(m));
        break;
    default:
        LogIsdnMessage(klWarning, "ISDNChannel can't handle this message: ", &m);
        break;
    }
}

void KISDNManager::ManagementEntry(IsdnEvent* event) {
    KISDNManager* self = Current();
    if (!self || self->terminated || !event)
        return;
    self->Manage(*event);
}

void KISDNManager::Manage(IsdnEvent& e) {
    if (e.nai < 0 || e.nai >= naiCount) {
        Logger().Warning("MessageId[0x%02X]-Nai[%d] - Invalid Nai", e.msgType, e.nai);
        return;
    }
    LogIsdnMessage(klTrace, "Management: ", &e);
    NaiEntry& entry = nais[e.nai];
    if (entry.removed)
        return;
    KDevice* device = DeviceOf(e.nai);
    if (!device || !device->IsActive()) {
        Logger().Warning("MessageId[0x%02X]-Nai[%d] - System Not Ready, probably shutting down!",
                         e.msgType, e.nai);
        return;
    }
    if (e.msgType == ISDN_QUEUE_WARNING_ON || e.msgType == ISDN_QUEUE_WARNING_OFF) {
        const int level = e.msgType == ISDN_QUEUE_WARNING_ON ? 1 : 0;
        if (entry.link < static_cast<unsigned>(device->GetLinkCount()))
            device->GetLink(entry.link)->PutEvent(
                NewEventBlock(EvIsdnQueueStatus, level, 0, 0, nullptr, 0, VX9_OBJ_LINK));
        return;
    }
    if (e.msgType != ISDN_DL_ESTABLISHED && e.msgType != ISDN_DL_LOST) {
        Logger().Warning("MessageId[0x%02X]-Nai[%d]-Source[%d]-Destiny[%d] - Invalid management Message",
                         e.msgType, e.nai, e.srcModule, e.dstModule);
        return;
    }
    const uint32_t count = entry.t1 ? T1BChannels : E1LinkChannels;
    const uint32_t first = entry.link * LinkChannelCount(e.nai);
    for (uint32_t n = 0; n < count && first + n < static_cast<uint32_t>(device->GetChannelCount());
         ++n) {
        KChannelRef ref = device->GetChannelList().GetChannel(first + n);
        KISDNChannel& channel = ref.Get<KISDNChannel>();
        if (e.msgType == ISDN_DL_LOST && channel.GetCurrentCallStatus() == kcsFree)
            channel.IndChannelFail(KISDNChannel::LinkReleasedReason);
        else if (e.msgType == ISDN_DL_ESTABLISHED && channel.GetCurrentCallStatus() == kcsFail)
            channel.IndRelease(0);
    }
    entry.linkDown = e.msgType == ISDN_DL_LOST ? 1 : 0;
}

// ---- Requests ------------------------------------------------------------------

template <typename Record>
void KISDNManager::Queue(uint32_t callId, std::unique_ptr<Record> record, const char* what) {
    KChannelId id = GetChannelFromCallId(callId);
    KISDNChannel* channel = nullptr;
    int nai = -1;
    if (!id.IsEmpty()) {
        try {
            KChannelRef ref = id.Ref();
            channel = IsdnChannelOf(ref);
            if (channel)
                nai = channel->GetNai();
        } catch (const KBaseException&) {
            channel = nullptr;
        }
    }
    if (!channel || nai < 0 || nai >= MaxNai) {
        Logger().Notice("Invalid channel. Signaling changed? %s(CallId[%d])", what,
                        static_cast<int>(callId));
        return;
    }
    api.MessageInit(record.get(), record->msgType, static_cast<int32_t>(callId), nai);
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        queue.push_back(std::move(record));
    }
    queueSignal.notify_one();
}

void KISDNManager::MessageThread() {
    KHostSystem::ThreadSetPriority(MessageThreadLevel);
    try {
        std::unique_lock<std::mutex> hold(queueMutex);
        while (!stopThread) {
            if (queue.empty()) {
                queueSignal.wait_for(hold, std::chrono::milliseconds(1000));
                continue;
            }
            std::unique_ptr<IsdnEvent> record = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            api.ServerEntry(record.release());
            hold.lock();
        }
    } catch (...) {
        Logger().Error("Leaving %s due to an undetermined error!", "MessageThread");
    }
}

int KISDNManager::IntToTypeOfNumber(int value) {
    const int type = value & 0x70;
    switch (type) {
    case 0x10:
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x60:
    case 0x70:
        return type;
    default:
        return 0;
    }
}

int KISDNManager::IntToNumberingPlan(int value) {
    const int plan = value & 0x0F;
    switch (plan) {
    case 1:
    case 3:
    case 4:
    case 8:
    case 9:
    case 15:
        return plan;
    default:
        return 0;
    }
}

void KISDNManager::SetupRequest(uint32_t callId, const KSetupArgs& a) {
    auto record = std::make_unique<Q931SetupReq>();
    record->callingNumber = new Q931CallingPartyNumber();
    CopyDigits(record->callingNumber->digits, a.calling);
    record->callingNumber->typeAndPlan = static_cast<uint8_t>(a.callingTypeAndPlan);
    record->callingNumber->presentation = static_cast<int8_t>(a.presentation);
    record->callingNumber->screening = static_cast<int8_t>(a.screening);
    record->calledNumber = new Q931CalledPartyNumber();
    CopyDigits(record->calledNumber->digits, a.called);
    record->calledNumber->typeAndPlan = static_cast<uint8_t>(a.calledTypeAndPlan);
    record->bearerCapability = new uint8_t[2]{static_cast<uint8_t>(a.bearer), 0};
    if (a.hlc != 0)
        record->highLayerCompatibility = new uint8_t(static_cast<uint8_t>(a.hlc));
    if (!a.display.empty()) {
        record->display = new Q931Display();
        const size_t length = std::min<size_t>(a.display.size(), sizeof(record->display->characters));
        record->display->length = static_cast<uint8_t>(length);
        memcpy(record->display->characters, a.display.data(), length);
    }
    if (a.userInfo)
        record->userUser = UserUserOf(*a.userInfo);
    if (a.subaddresses) {
        record->calledSubaddress = SubaddressOf(a.subaddresses->Called);
        record->callingSubaddress = SubaddressOf(a.subaddresses->Calling);
    }
    Queue(callId, std::move(record), "SetupRequest");
}

void KISDNManager::AlertingRequest(uint32_t callId, bool inBand) {
    auto record = std::make_unique<Q931AlertingReq>();
    if (inBand)
        record->progInd = new Q931ProgInd(8);
    Queue(callId, std::move(record), "AlertingRequest");
}

void KISDNManager::SetupResponse(uint32_t callId) {
    Queue(callId, std::make_unique<Q931SetupResp>(), "SetupResponse");
}

void KISDNManager::DisconnectRequest(uint32_t callId, int cause) {
    auto record = std::make_unique<Q931DiscReq>();
    record->cause = new Q931Cause(static_cast<uint8_t>(cause));
    Queue(callId, std::move(record), "DisconnectRequest");
}

void KISDNManager::ReleaseRequest(uint32_t callId, int cause) {
    auto record = std::make_unique<Q931RelReq>();
    record->cause = new Q931Cause(static_cast<uint8_t>(cause));
    Queue(callId, std::move(record), "ReleaseRequest");
}

void KISDNManager::ProgressIndicationRequest(uint32_t callId, int description) {
    auto record = std::make_unique<Q931ProgressIndicationReq>();
    record->progInd = new Q931ProgInd(static_cast<uint8_t>(description));
    Queue(callId, std::move(record), "ProgressIndicationRequest");
}

void KISDNManager::UserInformationRequest(uint32_t callId, const KUserInformationEx& block) {
    auto record = std::make_unique<Q931UserInformationReq>();
    record->userUser = UserUserOf(block);
    Queue(callId, std::move(record), "UserInformationRequest");
}

void KISDNManager::SingleStepTransferRequest(uint32_t callId, const rozozi::kstring& destination,
                                             bool awaitConnect) {
    auto record = std::make_unique<SingleStepTransferReq>();
    record->destination = new Q931CalledPartyNumber();
    CopyDigits(record->destination->digits, destination);
    record->awaitConnect = awaitConnect ? 1 : 0;
    Queue(callId, std::move(record), "SingleStepTransferRequest");
}

void KISDNManager::CallTransferRequest(uint32_t primary, uint32_t secondary, bool rerouteing,
                                       bool join, bool pathReplace) {
    auto record = std::make_unique<CallTransferReq>();
    record->primaryCallId = primary;
    record->secondaryCallId = secondary;
    record->rerouteing = rerouteing ? 1 : 0;
    record->join = join ? 1 : 0;
    record->pathReplacement = pathReplace ? 1 : 0;
    Queue(primary, std::move(record), "CallTransferRequest");
}
