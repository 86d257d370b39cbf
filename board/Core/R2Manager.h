#pragma once
// The board's R2 engine: one R2 channel per E1 channel of the module (30 per
// link), one link profile per link, the links that run R2 on the module and
// the 50 ms tick of the line signalling. It takes the host's R2 commands,
// the framer's CAS bits and link changes and the DSP's MFC signals, and
// hands each to the addressed channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/Core/R2/KRemoteR2Profile.h"
#include "board/Core/R2/R2Channel.h"

namespace KRiviz {
class KRivizClient;
}
namespace comm {
class KEnvelope;
}

class R2Manager : public R2Channel::Owner {
public:
    static constexpr uint32_t MaxLinks = 4;
    static constexpr uint32_t ChannelsPerLink = 30;
    static constexpr uint32_t TickMs = 50;
    static constexpr int32_t CountryVariants = 6;

    // channels: links × 30. Starts the tick.
    explicit R2Manager(uint32_t channels);
    // The board keeps its engine to the end of the process; a test ends it
    // while the timer thread is between passes.
    ~R2Manager() override;

    uint32_t ChannelCount() const { return uint32_t(channels.size()); }
    uint32_t LinkCount() const { return uint32_t(profiles.size()); }
    R2Channel* Channel(uint32_t index) {
        return index < channels.size() ? channels[index].get() : nullptr;
    }

    bool IsChannelEnabled(uint32_t channel) const;
    bool IsLinkEnabled(uint32_t link) const override;
    // The link configuration: a link that is to run R2 on the module, with
    // its channels' logs on; and any other link (enabled 0, its channels
    // reset with their logs off). A stopped R2 link comes here with 1.
    void EnableLink(uint32_t link);
    void SetLinkEnabled(uint32_t link, uint32_t enabled);
    // The host's non-zero input volume of a DSP channel, restored when the
    // register lets the channel go.
    void SetInputVolume(uint32_t channel, uint16_t volume);
    void MfcDetected(uint32_t channel, uint32_t signal);
    void CasLineStateChanged(uint32_t link, uint32_t position, uint8_t bits);
    void LinkUp(uint32_t link);
    void LinkDown(uint32_t link);

    KRemoteR2Profile ProfileOf(uint32_t link) const override;
    int32_t MfcCountry() const override { return Country.load(); }

    // The MFC country variant of every channel: the last applied profile's.
    static std::atomic<int32_t> Country;

    static void TickTimerCallback(void* manager);

    // The host's R2 commands, as the handler table calls them.
    static void MakeCall(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Ringback(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Connect(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Disconnect(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void PreConnect(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void ChangeLineCondition(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Lock(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Unlock(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendFail(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void RemoveFail(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void EnableSigLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void DisableSigLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void EnableSigLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void DisableSigLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void EnableDbgLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void DisableDbgLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void EnableDbgLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void DisableDbgLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SetLinkProfile(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendEndOfNumber(KRiviz::KRivizClient*, comm::KEnvelope& envelope);

private:
    void Tick();
    void ApplyProfile(uint32_t link, const comm::KEnvelope& envelope);
    void SetLogRange(const comm::KEnvelope& envelope, bool signaling, bool on);

    std::vector<std::unique_ptr<R2Channel>> channels;
    std::vector<KRemoteR2Profile> profiles;
    mutable std::mutex profileLock;
    std::atomic<uint8_t> linkEnabled[MaxLinks] = {};
    // The tick's timer; stopped by the destructor.
    std::mutex tickLock;
    unsigned tickTimer = 0;
    bool tickLogged = false;
    bool stopping = false;
};

class MessageHandler {
public:
    // The board R2 engine: created by the peripherals' start when the module
    // has links, never deleted; null on a module without links.
    static R2Manager* R2M;
};
