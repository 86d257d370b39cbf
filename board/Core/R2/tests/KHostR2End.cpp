/*
 * Runs a host R2 channel under manual timers, so that a test can use it as the other end of a
 * call. What the channel sends passes through KHostTransport to the caller's Wire, and LineIn and
 * ToneIn bring the replies back in. The caller moves time with Advance, starts or answers calls
 * with MakeCall and Connect, and reads the outcome from the line state and Events.
 */
#include "board/Core/R2/tests/KHostR2End.h"

#include "VX9/E1/tests/KSoftR2TestSupport.h"

namespace {

class KHostTransport : public e1test::KRecordingTransport {
public:
    explicit KHostTransport(KHostR2End::Wire& wire) : wire(wire) {}
    void SetLine(const KChannelRef& channel, uint8_t bits) override {
        // The group has two channels but only channel 0 is wired; output of the other is dropped.
        if (channel->GetNumber() == 0)
            wire.FromHost(true, bits);
    }
    void SendMfc(const KChannelRef& channel, uint8_t signal) override {
        if (channel->GetNumber() == 0)
            wire.FromHost(false, signal);
    }
    void ConfigureMFC(const KChannelRef&, KCallStatus) override {}
    void EnableAudioCAS(const KChannelRef&, bool) override {}
    void RequestLineState(const KChannelRef&) override {}
    void GenerateCadence(const KChannelRef&, const uint32_t*, uint32_t, uint32_t) override {}
    void ClearCadence(const KChannelRef&) override {}

private:
    KHostR2End::Wire& wire;
};

}  // namespace

struct KHostR2End::Impl {
    explicit Impl(Wire& wire) : transport(wire) {}
    // Declared first: the channels free their timers before it goes.
    vx9test::KManualTimers timers;
    KHostTransport transport;
    std::unique_ptr<r2test::KSoftR2Device> device;
    KSoftR2Channel& Channel() { return device->Ref(0).Get<KSoftR2Channel>(); }
};

KHostR2End::KHostR2End(Wire& wire) : impl(std::make_unique<Impl>(wire)) {
    // Shared by all instances and never deleted, so the global Monitor stays valid after one of
    // them is gone.
    static KMonitor* const monitor = new KMonitor();
    Monitor = monitor;
    // The files are written before the configurations are fetched, and the device is built after
    // both.
    vx9test::WriteConfig("profiles.yaml", "ChannelGroupProfiles:\n- Soft: {Type: R2}\n");
    vx9test::WriteConfig("system.yaml", "System:\n  MfcPatternCountry: 0\n---\nFeatures:\n  {}\n");
    vx9test::WriteConfig("devices.yaml",
                         "Devices:\n" + vx9test::DeviceEntry(r2test::kSerial, {"Soft"}));
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::FeaturesConfig>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
    impl->device = std::make_unique<r2test::KSoftR2Device>(impl->transport);
    impl->device->AddGroup(ksigR2Digital, 2);
    impl->device->link.Configure();
    impl->Channel().OnPhysicalOk();
}

KHostR2End::~KHostR2End() {
    // Frees the channels while the transport and timers they use still exist.
    impl->device.reset();
}

void KHostR2End::LineIn(uint8_t bits) {
    impl->Channel().HandleLineStateChange(bits);
}

void KHostR2End::ToneIn(uint8_t signal) {
    impl->Channel().OnMfcReceived(signal);
}

void KHostR2End::Advance(uint32_t ms) {
    impl->timers.Advance(ms);
}

bool KHostR2End::MakeCall(const std::string& params) {
    // A local copy, because KMakeCallParams is given a writable buffer; it lives until MakeCall
    // has returned.
    std::string text = params;
    KMakeCallParams call(text.data());
    return impl->Channel().MakeCall(&call) == ksSuccess;
}

bool KHostR2End::Connect() {
    return impl->Channel().Connect(nullptr) == ksSuccess;
}

bool KHostR2End::Idle() {
    return impl->Channel().GetLineState() == KSoftR2Channel::LineStates::Idle;
}

bool KHostR2End::Answered() {
    return impl->Channel().GetLineState() == KSoftR2Channel::LineStates::Answered;
}

std::vector<KHostR2End::Event> KHostR2End::Events() {
    std::vector<Event> events;
    impl->device->FlushSaveEvents([&](int object, VX9_EVENT* event) {
        // Events of objects other than channel 0 are left out of the result.
        if (object != 0)
            return;
        switch (event->Code) {
            case kceNewCall:
                events.push_back(Event::NewCall);
                break;
            case kceCallSuccess:
                events.push_back(Event::CallSuccess);
                break;
            case kceConnect:
                events.push_back(Event::Connect);
                break;
            default:
                // Kept as Other, not dropped, so that a test comparing the whole list notices
                // further events.
                events.push_back(Event::Other);
        }
    });
    return events;
}
