#include "VX9/Channels/Commands/KChannelBinding.h"

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/KChannel.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

// Finds the timeslot's channel through its id when a timer fires.
class KTimeslotLocator : public KChannelLocator {
public:
    explicit KTimeslotLocator(const KChannelId& timeslot) : id(timeslot) {}
    bool Visit(const std::function<void(KBehaviorChannel&)>& action) override {
        if (id.IsEmpty())
            return false;
        KChannelRef now = id.Ref();  // counted until the action is over
        action(now->Binding());
        return true;
    }

private:
    KChannelId id;
};

// The queried channel of a device, and its complementary channel on the
// recording devices, counted while the query runs.
class KCountedQueryTarget : public KQueryTarget {
public:
    KCountedQueryTarget(int deviceType, KChannelRef queried)
        : type(deviceType), channel(std::move(queried)) {
        if (KChannelQuery::IsRecordingDevice(type))
            complement = std::make_unique<KChannelRef>(channel->getComplementChannel());
    }
    int GetDeviceType() const override { return type; }
    const KQueriedChannel& Channel() const override { return channel->Binding(); }
    const KQueriedChannel* Complement() const override {
        return complement ? &(*complement)->Binding() : nullptr;
    }

private:
    int type;
    KChannelRef channel;
    std::unique_ptr<KChannelRef> complement;
};

}  // namespace

KChannelBinding::KChannelBinding(KChannel& owner) : channel(owner) {}

KChannelBinding::~KChannelBinding() = default;

void KChannelBinding::CreateMixerBehaviors() {
    if (!cadence)
        cadence = std::make_unique<KCadenceBehavior>(*this);
    if (!doubleAnswer)
        doubleAnswer = std::make_unique<KDoubleAnswerBehavior>(*this);
}

void KChannelBinding::BindCommands(KDevice& device) {
    for (const KChannelCommands::Binding& binding : KChannelCommands::Bindings)
        device.InitCmdDef(binding.code,
                          reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand));
}

int KChannelBinding::RouteCommand(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF*) {
    const KChannelCommands::Binding* binding = KChannelCommands::Find(command->Code);
    if (!binding)
        return ksNotAvailable;
    return binding->handler((*channel)->Binding(), command);
}

std::unique_ptr<KQueryTarget> KChannelBinding::FindQueried(uint32_t device, uint32_t channel) {
    if (!DeviceManager)
        throw KBaseException("Invalid device %u", device);
    auto* found = dynamic_cast<KDevice*>(DeviceManager->GetDevice(device));
    if (!found)
        throw KBaseException("Invalid device %u", device);
    return std::make_unique<KCountedQueryTarget>(found->GetDeviceType(),
                                                 found->GetChannelList().GetChannel(channel));
}

bool KChannelBinding::DtmfSent() {
    if (!dtmf.OnDtmfSent())
        return false;
    fxoDialling.store(false);
    return true;
}

// ---- KBehaviorChannel

KChannelPlace KChannelBinding::Place() const {
    KChannelPlace place;
    if (KDevice* device = channel.GetDevice()) {
        place.deviceSerial = static_cast<uint32_t>(device->GetSerial());
        place.deviceType = device->GetDeviceType();
        place.boardDevice = device->IsMixerDevice();
    }
    if (KChannelGroup* group = channel.GetGroup())
        place.groupIndex = group->GetGroupIndex();
    place.tech = channel.GetTech();
    place.channel = channel.number;
    place.signaling = channel.GetSignaling();
    return place;
}

KDspHandler& KChannelBinding::DspHandler(unsigned feature) {
    return channel.DspHandlers()[feature];
}

KChannelRef KChannelBinding::Ref() {
    KChannelGroup* group = channel.GetGroup();
    if (!group)
        throw KBaseException("KChannelId not initialized!");
    return group->GetChannel(channel.GetGroupChannelNumber());
}

std::unique_ptr<KChannelLocator> KChannelBinding::Locate() {
    return std::make_unique<KTimeslotLocator>(
        KChannelId(dynamic_cast<const KMixerChannel*>(&channel)));
}

void KChannelBinding::vLog(KLogLevel level, const char* fmt, va_list args) const {
    channel.vLog(level, fmt, args);
}

bool KChannelBinding::IsApiStopping() const {
    return Monitor && Monitor->IsStopping();
}

void KChannelBinding::InternalSeize(const char* params) {
    channel.InternalSeize(params);
}

void KChannelBinding::OnCallBegin(KCallStatus status) {
    channel.OnCallBegin(status);
}

void KChannelBinding::RaiseEvent(int32_t code, int32_t addInfo) {
    CreateAndEnqueueEvent(code, &channel, addInfo, nullptr, 0);
}

int KChannelBinding::Connect(KConnectParams* params) {
    return channel.Connect(params);
}

int KChannelBinding::Disconnect(KDisconnectParams* params) {
    return channel.Disconnect(params);
}

void KChannelBinding::HandleDtmfSent() {
    channel.HandleDtmfSent();
}

void KChannelBinding::SetFxoDialling(bool on) {
    if (!dynamic_cast<KFXOChannel*>(&channel))
        throw KChannelRefException("Invalid channel conversion to %s.", "KFXOChannel");
    fxoDialling.store(on);
}

int KChannelBinding::MixerOnSendDtmf() {
    // A channel class that has no mixer of its own sends the digit at once.
    try {
        KMixer* mixer = channel.GetMixer();
        return mixer ? mixer->OnSendDtmf() : ksSuccess;
    } catch (const KNotImplementedException&) {
        return ksSuccess;
    }
}

uint32_t KChannelBinding::MixerCapacity() {
    KDevice* device = channel.GetDevice();
    if (auto* board = dynamic_cast<KMixerDevice*>(device))
        return board->GetMixerCapacity();
    return 0;
}

// The board command to which the board's definition row maps the API
// command; only a board has such rows.
void KChannelBinding::SendMappedCommand(int apiCommand) {
    auto* board = dynamic_cast<KMixerDevice*>(channel.GetDevice());
    if (!board)
        throw KNotImplementedException("Function %s not implemented", "SendFirmwareMappedCommand");
    board->GetMixerHandler().SendFirmwareMappedCommand(Ref(), static_cast<uint32_t>(apiCommand));
}

void KChannelBinding::SetHook(KHook::Options option) {
    KDevice* device = channel.GetDevice();
    if (!device)
        throw KNotImplementedException("Function %s not implemented", "SetHook");
    device->GetMessageHandler().SetHook(Ref(), option);
}

// ---- KCommandChannel

uint32_t KChannelBinding::GetDeviceSerial() const {
    KDevice* device = channel.GetDevice();
    return device ? static_cast<uint32_t>(device->GetSerial()) : 0;
}

uint32_t KChannelBinding::GetNumber() const {
    return channel.number;
}

int KChannelBinding::MakeCall(KMakeCallParams* params) {
    return channel.MakeCall(params);
}
int KChannelBinding::PreConnect(KPreConnectParams* params) {
    return channel.PreConnect(params);
}
int KChannelBinding::RingBack(KRingBackParams* params) {
    return channel.RingBack(params);
}
int KChannelBinding::Flash() {
    return channel.Flash();
}
int KChannelBinding::Lock(int32_t command) {
    return channel.Lock(command);
}
int KChannelBinding::Unlock(int32_t command) {
    return channel.Unlock(command);
}
void KChannelBinding::StartTimer(uint32_t ms) {
    channel.StartTimer(ms);
}

void KChannelBinding::SetDestinationAddress(const rozozi::kstring& address) {
    channel.destinationAddress = address;
}

void KChannelBinding::SetOriginAddress(const rozozi::kstring& address) {
    channel.originAddress = address;
}

void KChannelBinding::ClearCallStats() {
    channel.statistics.fill(0);
    channel.totalCallTime = 0;
}

void KChannelBinding::SetEnabledFeature(uint32_t bit, bool on) {
    channel.enabledFeatures =
        on ? (channel.enabledFeatures | bit) : (channel.enabledFeatures & ~bit);
}

void KChannelBinding::SetFaxTransmission(bool on) {
    channel.faxTxOn = on;
}
void KChannelBinding::SetFaxReception(bool on) {
    channel.faxRxOn = on;
}
int KChannelBinding::HmpDetection(bool enable) {
    return channel.HmpDetection(enable);
}
int KChannelBinding::StartFaxTx(const rozozi::kstring& params) {
    return channel.StartFaxTx(params);
}
int KChannelBinding::StartFaxRx(const rozozi::kstring& params) {
    return channel.StartFaxRx(params);
}
int KChannelBinding::StopFaxTx() {
    return channel.StopFaxTx();
}
int KChannelBinding::StopFaxRx() {
    return channel.StopFaxRx();
}
int KChannelBinding::AddFaxFile(const rozozi::kstring& params) {
    return channel.AddFaxFile(params);
}

// ---- KQueriedChannel

bool KChannelBinding::IsRecording() const {
    return channel.recording;
}
rozozi::kstring KChannelBinding::GetDestinationAddress() const {
    return channel.GetDestinationAddress();
}
rozozi::kstring KChannelBinding::GetOriginAddress() const {
    return channel.GetOriginAddress();
}
KCallStatus KChannelBinding::GetCurrentCallStatus() const {
    return channel.GetCurrentCallStatus();
}
uint32_t KChannelBinding::GetCallStartTick() const {
    return channel.callStartTick;
}
uint64_t KChannelBinding::GetTotalCallTime() const {
    return channel.GetTotalCallTime();
}
uint32_t KChannelBinding::GetStatistic(unsigned index) const {
    return channel.GetStatistic(index);
}
bool KChannelBinding::IsPlayingCadence() const {
    return channel.IsPlayingCadence();
}
