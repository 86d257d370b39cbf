#pragma once
// One E1/T1 span of a device: its line configuration (signalling, CRC-4,
// clock reference, central-office prefix, incoming digit count, line
// timers), the channel group of its timeslots, its alarm state and its last
// error counters. It turns what the board or module reports about the line
// (up, down, alarm, counters) into channel notifications, API events and
// link log lines.
//
// The high-impedance recording devices (types 3 and 24) hear both
// directions of a line, each as a link of its own: internal index 2n is
// receive side 0 and 2n+1 receive side 1 of line n, which the API and the
// logs number n. Elsewhere the index is the link number.
//
// A link has no lock of its own: the configuration sections lock
// themselves, channels are reached through counted references and events
// through the device's queue; the counter semaphore is the only handoff
// between the thread that delivers counters and one that waits for them.

#include <atomic>
#include <cstdint>
#include <memory>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/kstring.h"
#include "VX9/Config/KLinkTimers.h"
#include "VX9/KEventBlock.h"
#include "VX9/KSignaling.h"
#include "VX9/Links/KE1Status.h"
#include "VX9/Links/KLinkChannels.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/vx9api.h"

class KChannelGroupProfile;
class KDevice;
class TimerManager;

class KLink {
public:
    static constexpr unsigned ErrorCounterCount = 15;
    // Counter 8 counts E-bits: CRC-4 block errors that the far end reports.
    static constexpr unsigned EBitCounter = 8;
    static constexpr unsigned StatusChannels = 30;
    static constexpr unsigned ResetDelayMs = 1500;
    static constexpr unsigned CountersTimeoutMs = 20;

    static constexpr int EvLinkStatus = 52;
    static constexpr int EvPhysicalLinkUp = 53;
    static constexpr int EvPhysicalLinkDown = 54;

    // channels: where a board link creates its channel group at its first
    // configuration; null for the device's own channel list. Modules set
    // the group themselves.
    KLink(KDevice& device, uint32_t index, KMessageHandler& transport,
          KLinkChannelFactory* channels = nullptr);
    ~KLink();
    KLink(const KLink&) = delete;
    KLink& operator=(const KLink&) = delete;

    // ---- Identity
    KDevice& GetDevice() const { return device; }
    uint32_t GetIndex() const { return index; }
    // The number the API and the logs show.
    uint32_t GetNumber() const;
    // Receive side 0 or 1 on the recording devices, -1 elsewhere.
    int GetReceiveSide() const;
    bool HasTwoReceiveSides() const;
    int GetSerial() const;

    // The link's channel-group profile from the devices document.
    std::shared_ptr<const KChannelGroupProfile> GetConfig() const;
    rozozi::kstring GetLinkName() const;
    bool IsT1() const;
    // Targeted switches of the System section for this link.
    bool HasCRC4() const;
    bool IsReceivingClock() const;
    bool UsePrefixOnIncomingCalls() const;

    // ---- Configuration
    void Configure();
    KSignaling GetSignaling() const { return signaling; }
    bool Crc4Enabled() const { return crc4; }
    bool ReceivesClock() const { return receivingClock; }
    void SetReceivingClock(bool on) { receivingClock = on; }
    bool PrefixOnIncoming() const { return usePrefixOnIncoming; }
    uint32_t GetIncomingDigitsCount() const { return incomingDigitsCount; }
    const rozozi::kstring& GetCentralOfficePrefix() const { return centralOfficePrefix; }
    void SetCentralOfficePrefix(const rozozi::kstring& prefix) { centralOfficePrefix = prefix; }
    const KLinkTimers& GetTimers() const { return timers; }
    // Set until the first configuration.
    bool IsFirstConfiguration() const { return channelsPending; }
    // Set by a reset on a board, until the next configuration.
    bool IsResetPending() const { return resetPending; }

    KLinkChannels* GetChannelGroup() const { return channelGroup.get(); }
    void SetChannelGroup(std::unique_ptr<KLinkChannels> group) { channelGroup = std::move(group); }
    void SetChannelGroup(KChannelGroup& group);
    KMessageHandler& GetTransport() const { return transport; }

    // ---- What the board or module reports
    void OnLinkActivated();
    void OnLinkDeactivated();
    void OnLinkAlarm(KE1Status alarm);
    // 15 counters in host order.
    void OnErrorCountersReceived(const uint16_t* counters);

    uint32_t GetStatus() const { return status; }
    void SetStatus(uint32_t value) { status = value; }
    uint32_t GetErrorCounter(unsigned counter) const { return errorCounters[counter]; }
    uint32_t GetLastCrcTick() const { return lastCrcTick; }
    void SetLastCrcTick(uint32_t tick) { lastCrcTick = tick; }

    // ---- Commands and queries
    int ResetLink();
    // The reset timer's callback: configures and starts the link again.
    static void StartLink(void* link);
    int AskForErrorCounters(bool wait);
    int ClearErrorCounters();
    void GetApiStatus(VX9_LINK_STATUS* record);
    // "<device>.<link>.<item>"; the only item is "OperatingMode".
    static int QueryInformation(const char* query, char* answer, unsigned size);
    // Queues an event of this link on its device.
    void PutEvent(KEventBlock event);

private:
    void ReadLineOptions();
    void ConfigureOnBoard(const KChannelGroupProfile& profile, KSignaling previous);
    void RegisterWithStacks(const KChannelGroupProfile& profile);
    void RestartSignaling();
    void RaisePhysicalEvent(int code);
    void NotifyChannels(bool up);

    KDevice& device;
    const uint32_t index;
    KMessageHandler& transport;
    KDeviceLinkChannels deviceChannels;
    KLinkChannelFactory* channelFactory;
    std::unique_ptr<KLinkChannels> channelGroup;
    rozozi::KSemaphore countersArrived{1048576};
    TimerManager* timerService;
    std::atomic<unsigned> resetTimer{0};
    bool channelsPending = true;
    bool resetPending = false;
    bool crc4 = false;
    KSignaling signaling = ksigInactive;
    bool receivingClock = false;
    bool usePrefixOnIncoming = false;
    uint32_t incomingDigitsCount = 4;
    rozozi::kstring centralOfficePrefix;
    KLinkTimers timers;
    uint32_t errorCounters[ErrorCounterCount] = {};
    uint32_t lastCrcTick = 0;
    uint32_t status = kesNotInitialized;
};
