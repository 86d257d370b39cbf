#pragma once
// The base of every board with its own DSPs (the "mixer" boards: E1, FXO,
// FXS, GSM, gateway, IP and conference boards): the binding to the bridge
// that found the board, its one or two DSP interfaces, its DSP mixers, the
// decoding of board events through the event definition rows, the board
// commands of the two command groups, the raw commands of the descriptor,
// the pump that carries DSP audio to the media server, and the board's API
// records and description. Board classes add firmware, channels, handlers.

#include <cstdint>
#include <memory>
#include <vector>

#include "VX9/KDevice.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerAudioPump.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "VX9/Mixer/KMixerTransport.h"
#include "VX9/Neighbours/KBridge.h"
#include "VX9/Interface/KBaseInterface.h"
#include "VX9/Interface/KDispatchMode.h"
#include "VX9/Interface/KH100.h"
#include "VX9/Interface/KInterfaceDevice.h"

// Handlers of the event rows, by the row's object kind.
using KMixerEventHandler = int (*)(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
using KChannelEventHandler = int (*)(KChannelRef* channel, uint8_t* event);
using KMixerCmdHandler = int (*)(KMixer* mixer, VX9_COMMAND* command, VX9_CMD_DEF* row);

// What the description of a board shows of each of its links.
struct KMixerLinkFlags {
    bool receivingClock = false;
    bool crc4 = false;
    bool usePrefixOnIncoming = false;
};

class KMixerDevice : public KDevice, public KApiBoard, public KInterfaceDevice {
public:
    static constexpr int EchoFailure = 5;
    static constexpr uint8_t EvtAudioBufferAddress = 199;
    static constexpr uint8_t EvtBufferUnderrun = 206;
    static constexpr uint32_t EvDtmfDetected = 32;
    static constexpr uint8_t Silence = 0xD5;  // A-law
    static constexpr size_t MaxRawEventCopy = 512;

    static const char* const TypeNames[];
    static const char* const EchoNames[];
    static const char* const H100Names[];
    static const char* GetStringType(uint32_t deviceType);
    static const char* GetStringEcho(uint32_t echo);
    static const char* GetStringH100(uint32_t mode);

    KMixerDevice(int group0Interface, int group1Interface);
    ~KMixerDevice() override;

    // ---- Lifecycle
    void Initialize() override;
    virtual void SendConfig();
    virtual void ConfigReloaded();
    virtual void StartOperation();
    virtual void InitializeObjects();
    virtual void ReleaseObjects();
    // Board classes adjust their counts around the binding.
    virtual void SetBridge(KBridge* port);
    void CheckDspInitialization();
    void InitializeAudioManager();
    [[noreturn]] void Reset();

    // ---- What a board class provides
    virtual void SendFirmware() = 0;
    virtual void InitializeChannels() = 0;
    virtual void InitializeCallbacks() = 0;
    virtual rozozi::kstring GetTech() const = 0;
    virtual void LedEvent() = 0;
    virtual int GetBridgeType() const { return kbtPci; }
    virtual bool HasAnalogChannels() const;
    // The board's CT bus (H.100); null on boards without one.
    virtual KH100* GetBoardH100() const { return nullptr; }
    virtual int GetEchoConfig() const { return static_cast<int>(echoConfig); }
    // 0: cancellers on the network side, 1: on the CT bus.
    virtual int GetEchoLocation() const { return 0; }
    virtual bool SelfClocked() const { return false; }
    virtual void KillDeviceNotify() {}
    // The settings of a link as its description shows them; false for a
    // link the board cannot describe.
    virtual bool GetLinkFlags(uint32_t, KMixerLinkFlags&) const { return false; }

    // ---- State
    bool HasE1() const override;
    bool IsReady() const override { return operating && configSent; }
    // Command group 1's interface is the one whose 0xD0 events are ignored.
    bool IgnoresBufferOverflow(int interface) const override {
        return interface == static_cast<int>(group1Interface);
    }
    // Set once the configuration is being sent (SendConfig).
    bool IsOperating() const { return operating; }
    bool IsActive() const override { return IsReady() && !unplugged; }
    bool IsMixerDevice() const override { return true; }
    bool IsFeatureCapable(KChannelFeatures) const override { return true; }
    void SetUnplugged(bool gone) { unplugged = gone; }
    bool IsUnplugged() const { return unplugged; }

    // ---- Commands
    int SendCommand(VX9_COMMAND* command) override;
    // A command longer than one length byte can tell throws.
    virtual int SendBoardCommand(KCommandGroup group, const uint8_t* bytes, int length);
    // A raw command of the API to one interface.
    int SendBoardCommand(int interface, const uint8_t* command, int size) override;
    int SendToIntf(int interface, const void* data, uint8_t size) override;

    // ---- Events
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    using KDevice::FlushSaveEvents;
    void FlushSaveEvents() override { KDevice::FlushSaveEvents(); }
    int DeviceSerial() const override { return GetSerial(); }
    // The command area of an interface from the hardware descriptor.
    void DescribeInterface(int interface, KIntfLayout& layout) const override;
    void StoreInterfaceStatus(const uint8_t* status, size_t size,
                              const uint8_t (&ctbus)[3]) override;
    VX9_CMD_DEF* GetEvtDef(int code);
    // Installs a handler in the row that every device of this type shares.
    VX9_CMD_DEF* InitEvtDef(int code, KDefHandler handler);
    virtual void NotifyEventDispatcherThread();
    void UpdateStatus() override;
    void SoftTimerEvent(uint32_t tick) override;

    static int EvtInvalidCommand(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtBufferOverflow(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtProcOverload(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtStatusEcho(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtPutWord(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtPutChar(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);

    // ---- Audio
    void StoreAudioBufferAdress(uint16_t address) { audio.StoreAddress(address); }
    // One cycle of the board's audio; the USB boards move it in bulk.
    virtual void UpdateAudioBuffer();
    const KMixerAudioPump& AudioPump() const { return audio; }
    KMixerAudioPump& AudioPump() { return audio; }

    // ---- Identification: what the device creator found of the board.
    void SetBoardIdentity(KBoardHandle handle, KVPD_Device_Type kind, std::vector<uint8_t> image,
                          uint32_t deviceType, uint32_t model, uint32_t boardSerial);
    const std::vector<uint8_t>& GetVpdImage() const { return vpdImage; }
    size_t GetInterfaceStatusSize() const { return statusBuffer.size(); }
    // The firmware's status byte of a channel (byte 2 + channel of the
    // interface status block); false past the block's end.
    bool GetChannelStatusByte(uint32_t channel, uint8_t& value) const {
        if (2 + static_cast<size_t>(channel) >= statusBuffer.size())
            return false;
        value = statusBuffer[2 + channel];
        return true;
    }
    KVPD_Device_Type GetVpdKind() const { return vpdKind; }
    // The bridge's handle of the board.
    KBoardHandle GetBoardHandle() const { return deviceHandle; }

    // ---- Parts
    KMixerMessageHandler& GetMixerHandler() { return handler; }
    KBridge* GetBridge() const { return bridge; }
    uint32_t GetGroup0Interface() const { return group0Interface; }
    // The board's own DSP features.
    KDspHandler* GetDefaultDspHandler() override { return &handler; }
    KBaseInterface* GetIntf(int number);
    // The mixer of a number below the mixer count; null otherwise.
    KMixer* GetMixer(uint32_t number);
    uint32_t GetMixerCount() const { return mixerCount; }
    uint32_t GetMixerCapacity() const { return mixerCapacity; }
    uint32_t GetCtbusChannelCount() const { return ctbusChannelCount; }
    uint32_t GetInterfaceCount() const { return interfaceCount; }

    // The firmware file name with its country letters in place of "BR".
    char* CheckFirmwareCountry(char* name);

    // ---- Records and description
    int GetBoardConfig(VX9_BOARD_CONFIG* config) override;
    int GetDeviceConfig(VX9_DEVICE_CONFIG* config) override;
    void DescribeDevice(FILE* file) override;
    KApiBoard* AsBoard() override { return this; }
    KBoardInterfaceView GetInterface(int n) override;
    int32_t GetMonitorBufferSize() override;

protected:
    // Resets the board through its bridge; a failure throws.
    void ResetBoard();
    // Loads a file of the data folder into interface 0.
    void SendDataFile(const char* name);
    // The application's raw-event monitor receives the length byte and at
    // most 512 bytes of the event.
    void ReportRawEvent(const unsigned char* event, size_t length) const;
    void SetEchoConfig(uint32_t echo) { echoConfig = echo; }
    // Tracks per mixer where the board knows better than its descriptor.
    void SetMixerCapacity(uint32_t tracks) { mixerCapacity = tracks; }
    // One status byte per link, as interface 0 last reported them.
    const std::vector<uint8_t>& GetStatusBuffer() const { return statusBuffer; }
    // The bytes of the interface status block read from the board.
    void SetInterfaceStatusSize(size_t size) { statusBuffer.assign(size, 0); }
    std::vector<uint8_t>& StatusBuffer() { return statusBuffer; }
    // A DTMF digit the DSP detected on a channel.
    virtual void OnDtmfDetected(KChannelRef& channel, uint8_t* event, uint32_t tick);

    uint32_t ctbusChannelCount = 0;
    bool recordOnlyAudio = false;
    void* deviceHandle = nullptr;
    std::vector<uint8_t> vpdImage;
    KVPD_Device_Type vpdKind = KVPD_PCI9030;

    // Builds the given number of mixers in place of the present ones.
    void SetMixerCount(uint32_t count);

private:
    void SendDescriptorCommands();
    int DispatchToRow(int interface, uint8_t* event, VX9_CMD_DEF* row);
    int HandleDtmfEvent(uint8_t* event, VX9_CMD_DEF* row, uint32_t tick);
    int StoreAddressEvent(const uint8_t* event);
    static int CountUnderruns(const uint8_t* event);
    void DescribeLinks(FILE* file);
    void ResetChannelMixers();
    uint32_t CtbusMode() const;
    void WarnDsp(const VX9_CMD_DEF* row, const char* text) const;
    void ApplyEchoStatus(const uint8_t* event);
    void MarkChannelsEchoCancelled();

    KMixerMessageHandler handler{*this};
    std::vector<std::unique_ptr<KBaseInterface>> interfaces;
    KBridge* bridge = nullptr;
    bool operating = false;
    uint32_t echoConfig = 0;
    bool unplugged = false;
    std::vector<uint8_t> statusBuffer;
    uint32_t interfaceCount;
    uint32_t group1Interface;
    uint32_t group0Interface;
    std::vector<std::unique_ptr<KMixer>> mixers;
    uint32_t mixerCount = 0;
    uint32_t mixerCapacity = 0;
    KMixerAudioPump audio;
};
