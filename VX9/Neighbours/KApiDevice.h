#pragma once
// What the API front end uses of one device (a board, a module or the
// software SIP device) and of its channels and links. Channel and link
// numbers are indexes; an unknown one throws a KBaseException.

#include <cstdint>
#include <cstdio>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"
#include "VX9/KEventBlock.h"
#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"

// The device framework's counted channel reference; its exception tells of
// an invalid or disposed channel.
class KChannelRef;
using KChannelRefException = KTemplateException<KChannelRef>;

class KApiBoard;
class KApiModule;

// The CT-bus (H.100) interface of a board as the system summary shows it.
struct KH100View {
    static constexpr int SettingCount = 15;
    bool master = false;
    int streamBanks[4] = {};  // bank n runs at 2^(n+1) MHz
    int32_t settings[SettingCount] = {};
};

// What the link configuration record copies of a link.
struct KLinkConfigView {
    KSignaling signaling = ksigInactive;
    int32_t incomingDigitsCount = 0;
    int32_t sectionValue = 0;  // one value of the link's configuration section
    int32_t deviceValue = 0;   // one value of the link's device
    uint8_t flag = 0;
    rozozi::kstring centralOfficePrefix;
    rozozi::kstring name;
};

class KApiDevice {
public:
    static constexpr int DspFeatureCount = 13;
    static constexpr int StatisticCount = 16;
    static constexpr int LinkErrorCounterCount = 15;

    virtual ~KApiDevice() = default;

    virtual int GetSerial() const = 0;
    virtual int GetDeviceType() const = 0;
    virtual int GetChannelCount() const = 0;
    virtual int GetDeviceSubtype() const = 0;
    // A board device, as opposed to a module or the software device.
    virtual bool IsMixerDevice() const = 0;
    virtual bool HasE1() const = 0;
    virtual bool IsReady() const = 0;
    virtual int GetDeviceConfig(VX9_DEVICE_CONFIG* config) = 0;
    // Routes one command to its definition row and handler; a result code.
    // May throw KChannelRefException, KNotImplementedException and the
    // parameter exceptions.
    virtual int SendCommand(VX9_COMMAND* command) = 0;
    // The board side of a board device, the module side of a module; null
    // for every other device.
    virtual KApiBoard* AsBoard() { return nullptr; }
    virtual KApiModule* AsModule() { return nullptr; }

    // Appends the pair to the device's event list and wakes its dispatcher.
    virtual void EnqueueEvent(int object, KEventBlock event) = 0;
    // The device's own part of the system summary.
    virtual void DescribeDevice(FILE* file) = 0;

    virtual KSignaling GetChannelSignaling(int channel) = 0;
    virtual int GetChannelCallStatus(int channel) = 0;
    // Whether the channel's handler of a DSP feature (0 to 12) is filled.
    virtual bool HasDspFeature(int channel, int feature) = 0;
    virtual void GetChannelStatus(int channel, VX9_CHANNEL_STATUS* status) = 0;
    virtual int GetChannelAutoEnableFeatures(int channel) = 0;
    virtual uint32_t GetChannelStatistic(int channel, unsigned counter) = 0;
    // A channel of another kind than GSM throws.
    virtual void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) = 0;

    virtual int GetLinkCount() const = 0;
    virtual KSignaling GetLinkSignaling(int link) = 0;
    virtual void GetLinkStatus(int link, VX9_LINK_STATUS* status) = 0;
    virtual KLinkConfigView GetLinkConfig(int link) = 0;
    virtual void GetLinkErrorCounters(int link, int32_t (&counters)[LinkErrorCounterCount]) = 0;
    // Raw command bytes to one board interface; a result code.
    virtual int SendBoardCommand(int interface, const uint8_t* command, int size) = 0;
    // The board's CT-bus interface, null when it has none.
    virtual const KH100View* GetH100() const = 0;
};

// One interface of a board as the API describes it.
struct KBoardInterfaceView {
    int dspType = 0;  // 0 "2186n", 1 "2185n", 2 "AT91S7S"
    rozozi::kstring name;
};

// What the API uses of a board device beyond KApiDevice.
class KApiBoard {
public:
    static constexpr int DspSettingCount = 4;

    virtual ~KApiBoard() = default;
    virtual int GetBoardConfig(VX9_BOARD_CONFIG* config) = 0;
    // Raw bytes to one board interface; a result code.
    virtual int SendToIntf(int interface, const void* data, uint8_t size) = 0;
    // An interface that the board lacks throws.
    virtual KBoardInterfaceView GetInterface(int n) = 0;
    // The board's MonitorBufferSize setting.
    virtual int32_t GetMonitorBufferSize() = 0;
    virtual void GetDspSettings(int32_t (&values)[DspSettingCount]) = 0;
    // Only for a board whose GetH100 is not null.
    virtual void GetH100Status(VX9_H100_STATUS* status) = 0;
};

// What the API uses of an Ethernet-attached module beyond KApiDevice.
class KApiModule {
public:
    virtual ~KApiModule() = default;
    // Raw bytes to the module over its control connection; a result code.
    virtual int DirectCommand(unsigned interface, const uint8_t* data, int size) = 0;
    virtual int GetDeviceConfig(VX9_OBX_CONFIG* config) = 0;
};

// The board or module side of a device; any other device throws
// KBaseException naming its serial.
KApiBoard& MixerDeviceOf(KApiDevice& device);
KApiModule& RivizDeviceOf(KApiDevice& device);
