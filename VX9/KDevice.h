#pragma once
// The base of every device the library drives: its identity, its channels,
// its board-model properties and its event queue, and the routing of each
// API command through the command's definition row to the device, to one
// of its channels or to the media handlers.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "ROzozi/KDeviceConfigReader.h"
#include "ROzozi/kstring.h"
#include "VX9/Config/KDeviceConfig.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Handlers/KDspHandler.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KDeviceProps.h"
#include "VX9/KEventQueue.h"
#include "VX9/Neighbours/KApiDevice.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "VX9/Interface/ZAruDspHandler.h"

namespace comm {
class KEnvelope;
}

class KDevice;
class KLink;
using KDeviceException = KTemplateException<KDevice>;
// "dev=<index>/<serial>", behind every message raised with its device.
rozozi::kstring KExceptionOwnerDescription(const KDevice& device);

// The handlers of the definition rows, by the row's object kind.
using KDeviceCmdHandler = int (*)(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
using KChannelCmdHandler = int (*)(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF* row);

class KDevice : public KApiDevice, private KDeviceNumbered {
public:
    static constexpr int CmHardReset = 240;
    static constexpr int CmDisconnect = 5;
    static constexpr int CmFaxFirst = 80;
    static constexpr int CmFaxLast = 85;
    // The call statistics counter of disconnections asked during a call.
    static constexpr unsigned DisconnectStatistic = 5;

    // The transport's message handler drives the hardware; not owned.
    explicit KDevice(KMessageHandler& handler, KEventQueue::Delivery delivery = {});
    // A device whose own event thread delivers its events (polled list).
    KDevice(KMessageHandler& handler, KEventQueue::Mode mode, KEventQueue::Delivery delivery = {});

    // The media server's DSP features, which device classes install in
    // their channels for the features the media server provides.
    static ZAruDspHandler& HmpDspHandler;
    ~KDevice() override;
    KDevice(const KDevice&) = delete;
    KDevice& operator=(const KDevice&) = delete;

    // ---- Identity
    int GetSerial() const override { return static_cast<int>(serial); }
    int GetDeviceType() const override { return static_cast<int>(type); }
    int GetDeviceSubtype() const override { return static_cast<int>(subModel); }
    int GetChannelCount() const override { return static_cast<int>(channelCount); }
    uint32_t GetIndex() const { return index; }
    void SetIndex(uint32_t position) { index = position; }
    bool IsMixerDevice() const override { return false; }
    virtual bool IsActive() const { return IsReady(); }
    virtual bool IsOBX() const { return false; }
    // While set, the CAS start-ups take their lines as idle: the board has
    // not reported them yet.
    bool IsInitializationPending() const { return initializationPending.load(); }
    void SetInitializationPending(bool on) { initializationPending.store(on); }
    // Whether the link is a T1 (24 timeslots, the last one its D channel).
    virtual bool IsT1Link(uint32_t) const { return false; }

    // ---- What a device class provides
    // The name of its descriptor file in the data folder.
    virtual const char* GetDeviceFileName() const = 0;
    // Loads the descriptor file; a missing file throws.
    virtual void Initialize();
    const KDeviceConfigReader& Descriptor() const { return descriptor; }
    // The device's entry of the devices document, looked up once.
    std::shared_ptr<const config::KDeviceConfig> GetConfig();
    virtual bool HasEchoCanceller() const { return false; }
    virtual bool IsFeatureCapable(KChannelFeatures) const { return false; }
    // The DSP handler of the features a device class gives no other one.
    virtual KDspHandler* GetDefaultDspHandler() = 0;
    KMessageHandler& GetMessageHandler() { return messageHandler; }
    riviz::KTdmClientSession& AudioSession() { return audioSession; }
    // Brought up by the device manager once added: a board is initialised,
    // started and configured at once, a module starts when it connects.
    virtual void StartOperation() {}
    virtual void SendConfig() {}
    // Called by the device manager after every configuration reload.
    virtual void ConfigReloaded() {}
    // Called by the device manager every 50 ms.
    virtual void SoftTimerEvent(uint32_t) {}
    virtual void CheckClockReference() {}
    virtual void UpdateStatus() {}

    // ---- Board-model properties: the first ones given are kept apart.
    void SetProps(const KDeviceProps& values);
    const KDeviceProps& GetProps() const { return props; }
    const KDeviceProps& GetOriginalProps() const { return originalProps; }

    // ---- Command routing
    // This device type's row of a command code; null past the tables.
    virtual VX9_CMD_DEF* GetCmdDef(int code);
    // Installs a handler in the row that every device of this type shares;
    // null installs the handler of a command that is not available.
    VX9_CMD_DEF* InitCmdDef(int code, KDefHandler handler);
    int SendCommand(VX9_COMMAND* command) override;
    // The media and fax handlers of a device.
    static int CmdMedia(KDevice* device, const VX9_COMMAND* command);
    static int CmdFax(KDevice* device, VX9_COMMAND* command);
    // One event message of the media server for this device's channels.
    void OnHmpEvent(comm::KEnvelope& envelope);

    // ---- Events
    // A device-level event (object -1), its object type as built.
    void PutEvent(KEventBlock event);
    void EnqueueEvent(int object, KEventBlock event) override;
    KEventQueue& Events() { return events; }
    // Delivers the queued events in this thread (to deliver when given);
    // a device with a dispatcher thread only wakes it.
    void FlushSaveEvents(const KEventQueue::Delivery& deliver = {}) { events.Flush(deliver); }

    void DescribeDevice(FILE* file) override;
    // The API log; before the library is loaded a logger of the same name.
    static KLogger& ApiLog();

    // ---- Channels
    KChannelList& GetChannelList() { return channels; }
    // A line found usable joins the enabled channels.
    void EnableChannel(uint32_t channel) {
        if (channel < 32)
            enabledChannelMask |= 1u << channel;
        enabledChannelCount = static_cast<uint32_t>(__builtin_popcount(enabledChannelMask));
    }
    uint32_t GetEnabledChannelMask() const { return enabledChannelMask; }
    // As the API front end reads them.
    KSignaling GetChannelSignaling(int channel) override;
    int GetChannelCallStatus(int channel) override;
    bool HasDspFeature(int channel, int feature) override;
    void GetChannelStatus(int channel, VX9_CHANNEL_STATUS* status) override;
    uint32_t GetChannelStatistic(int channel, unsigned counter) override;

    // ---- Links: a device without links refuses every link number. The
    // API's link queries go through GetLink.
    int GetLinkCount() const override { return 0; }
    virtual KLink* GetLink(uint32_t link);
    virtual KLink* GetLinkFromChannel(uint32_t channel);
    KSignaling GetLinkSignaling(int link) override;
    void GetLinkStatus(int link, VX9_LINK_STATUS* status) override;
    KLinkConfigView GetLinkConfig(int link) override;
    void GetLinkErrorCounters(int link, int32_t (&counters)[LinkErrorCounterCount]) override;
    const KH100View* GetH100() const override { return nullptr; }

protected:
    // Where SendCommand hands media and fax commands.
    virtual int MediaCommand(VX9_COMMAND* command) { return CmdMedia(this, command); }
    virtual int FaxCommand(VX9_COMMAND* command) { return CmdFax(this, command); }
    [[noreturn]] void ThrowNoLinks() const;
    // The answer to a command this device type does not serve: 12, with a
    // Notice the first time each code comes.
    int Unserved(int code);

    uint32_t serial = 0;
    std::atomic<bool> initializationPending{false};
    // Opened by the device classes that stream audio.
    riviz::KTdmClientSession audioSession{false};
    uint32_t channelCount = 0;
    uint32_t secondaryChannelCount = 0;
    uint32_t enabledChannelCount = 0;
    uint32_t enabledChannelMask = 0;
    uint32_t type = 0;
    uint32_t subModel = 0;
    uint32_t index = 0;
    bool hasVoIPChannels = false;
    uint32_t voipChannelCount = 0;
    bool configSent = false;
    KMessageHandler& messageHandler;

private:
    int GetDeviceNumber() const override { return static_cast<int>(serial); }
    int RouteToChannel(VX9_COMMAND* command, VX9_CMD_DEF* row);
    // The channel that an object number addresses on this device.
    unsigned ChannelOfObject(unsigned object) const;

    KChannelList channels{this};
    bool originalPropsSet = false;
    KDeviceProps originalProps;
    KDeviceProps props;
    KDeviceConfigReader descriptor{this};
    std::mutex configMutex;
    std::shared_ptr<const config::KDeviceConfig> config;
    std::mutex unservedMutex;
    std::set<int> unservedNoticed;
    // Queued events are freed first, before what they might refer to.
    KEventQueue events;
};
