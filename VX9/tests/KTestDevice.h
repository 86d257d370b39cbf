#pragma once
// A test device on the real device base (identity, event queue): a board,
// a module or another device as its spec says. What it answers is derived
// from its spec and from the channel or link number, so that a test can
// tell which one was asked; what it is sent is recorded.

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KDevice.h"
#include "VX9/tests/KNoTransport.h"

namespace vx9test {

struct KDeviceSpec {
    int serial = 4000;
    int type = 0;
    int subtype = 0;
    int channels = 2;
    bool mixer = true;
    bool module = false;  // an Ethernet-attached module (when not a board)
    bool e1 = false;
    bool ready = true;
    bool gsm = false;  // every channel is a GSM channel
    std::vector<KSignaling> links;
    KSignaling signaling = ksigISDNUser;
    // A (channel, feature) whose DSP-feature handler is missing.
    std::pair<int, int> missingFeature{-1, -1};
    bool hasH100 = false;
    KH100View h100;
    int callStatus = 1;
    bool callStatusThrows = false;
    std::vector<KBoardInterfaceView> interfaces = {{0, "Intf A"}, {2, "Intf B"}};
    int32_t monitorBufferSize = 0x4000;
};

// One raw write: interface and bytes.
using KRawWrite = std::pair<int, std::vector<uint8_t>>;

class KTestDevice : public KDevice, public KApiBoard, public KApiModule {
public:
    KTestDevice(const KDeviceSpec& spec, KEventQueue::Delivery delivery = {})
        : KDevice(NoTransport(), std::move(delivery)), spec(spec) {
        serial = static_cast<uint32_t>(spec.serial);
        type = static_cast<uint32_t>(spec.type);
        subModel = static_cast<uint32_t>(spec.subtype);
        channelCount = static_cast<uint32_t>(spec.channels);
    }

    // What SendCommand does; by default it records the command and succeeds.
    std::function<int(VX9_COMMAND*)> onCommand;

    const char* GetDeviceFileName() const override { return "test.dat"; }
    // Test devices read no descriptor file.
    void Initialize() override {}
    bool IsMixerDevice() const override { return spec.mixer; }
    bool HasE1() const override { return spec.e1; }
    bool IsReady() const override { return spec.ready; }
    KDspHandler* GetDefaultDspHandler() override { return &NoTransport(); }
    int GetDeviceConfig(VX9_DEVICE_CONFIG* config) override {
        *config = {spec.type, spec.serial, 0, GetLinkCount(), spec.channels, spec.channels, 0};
        return ksSuccess;
    }
    int SendCommand(VX9_COMMAND* command) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            sent.push_back({command->Object, command->Code});
        }
        return onCommand ? onCommand(command) : ksSuccess;
    }
    KApiBoard* AsBoard() override { return spec.mixer ? this : nullptr; }
    KApiModule* AsModule() override { return !spec.mixer && spec.module ? this : nullptr; }

    void DescribeDevice(FILE* file) override { fprintf(file, "test board %d", spec.serial); }

    // ---- Channels
    KSignaling GetChannelSignaling(int channel) override {
        Check(channel);
        return spec.signaling;
    }
    int GetChannelCallStatus(int channel) override {
        if (spec.callStatusThrows)
            throw KBaseException("channel %d disposed", channel);
        return spec.callStatus;
    }
    bool HasDspFeature(int channel, int feature) override {
        return std::make_pair(channel, feature) != spec.missingFeature;
    }
    void GetChannelStatus(int channel, VX9_CHANNEL_STATUS* status) override {
        Check(channel);
        *status = {static_cast<uint32_t>(spec.callStatus), 7, 0x40u + channel, 0x100u + channel};
    }
    int GetChannelAutoEnableFeatures(int channel) override {
        Check(channel);
        return 0x10 + channel;
    }
    uint32_t GetChannelStatistic(int channel, unsigned counter) override {
        Check(channel);
        return static_cast<uint32_t>(channel) * 100 + counter;
    }
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override {
        Check(channel);
        if (!spec.gsm)
            throw KChannelRefException("Invalid channel conversion to %s.", "KGsmChannel");
        memset(status, 0, sizeof *status);
        status->SignalStrength = static_cast<uint8_t>(channel);
        strcpy(status->Imei, "356938035643809");
    }

    // ---- Links
    int GetLinkCount() const override { return static_cast<int>(spec.links.size()); }
    KSignaling GetLinkSignaling(int link) override { return spec.links.at(link); }
    void GetLinkStatus(int link, VX9_LINK_STATUS* status) override {
        spec.links.at(link);
        status->E1 = static_cast<uint16_t>(0x100 + link);
        memset(status->Channels, 'A' + link, sizeof status->Channels);
    }
    KLinkConfigView GetLinkConfig(int link) override {
        return {spec.links.at(link),           30 + link, 40 + link, 50 + link, 0xAB, "0800",
                "link " + std::to_string(link)};
    }
    void GetLinkErrorCounters(int link, int32_t (&counters)[LinkErrorCounterCount]) override {
        spec.links.at(link);
        for (int i = 0; i < LinkErrorCounterCount; ++i)
            counters[i] = link * 100 + i;
    }

    // ---- Board
    int SendBoardCommand(int interface, const uint8_t* command, int size) override {
        std::lock_guard<std::mutex> hold(mutex);
        commands.emplace_back(interface, std::vector<uint8_t>(command, command + size));
        return 0;
    }
    const KH100View* GetH100() const override { return spec.hasH100 ? &spec.h100 : nullptr; }
    int GetBoardConfig(VX9_BOARD_CONFIG* config) override {
        *config = {2, 60, 4, 0, 0, 128, 1, 0};
        return ksSuccess;
    }
    int SendToIntf(int interface, const void* data, uint8_t size) override {
        Record(interface, data, size);
        return ksSuccess;
    }
    KBoardInterfaceView GetInterface(int n) override {
        return spec.interfaces.at(static_cast<size_t>(n));
    }
    int32_t GetMonitorBufferSize() override { return spec.monitorBufferSize; }
    void GetDspSettings(int32_t (&values)[DspSettingCount]) override {
        for (int i = 0; i < DspSettingCount; ++i)
            values[i] = 11 + i;
    }
    void GetH100Status(VX9_H100_STATUS* status) override {
        for (int i = 0; i < 10; ++i)
            status->Fields[i] = i + 1;
    }

    // ---- Module
    int DirectCommand(unsigned interface, const uint8_t* data, int size) override {
        Record(static_cast<int>(interface), data, static_cast<size_t>(size));
        return ksSuccess;
    }
    int GetDeviceConfig(VX9_OBX_CONFIG* config) override {
        memset(config, 0, sizeof *config);
        strcpy(config->Address, "10.0.0.7");
        config->Groups[0] = {ksigGSM, spec.channels};
        return ksSuccess;
    }

    // ---- What the test reads back
    std::vector<std::pair<int, std::vector<uint8_t>>> Commands() {
        std::lock_guard<std::mutex> hold(mutex);
        return commands;
    }
    std::vector<KRawWrite> RawWrites() {
        std::lock_guard<std::mutex> hold(mutex);
        return raw;
    }
    // (object, code) of every command that reached the device.
    std::vector<std::pair<int, int>> Sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    KEventQueue& Queue() { return Events(); }

private:
    void Check(int channel) const {
        if (channel < 0 || channel >= spec.channels)
            throw KChannelRefException("Cannot allocate a disposed channel reference");
    }
    void Record(int interface, const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> hold(mutex);
        raw.emplace_back(interface, std::vector<uint8_t>(bytes, bytes + size));
    }

    KDeviceSpec spec;
    std::mutex mutex;
    std::vector<std::pair<int, std::vector<uint8_t>>> commands;
    std::vector<KRawWrite> raw;
    std::vector<std::pair<int, int>> sent;
};

}  // namespace vx9test
