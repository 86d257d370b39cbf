#include "VX9/FXS/KFXSDevice.h"

#include <cstring>
#include <vector>

#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Config/KDeviceConfig.h"
#include "VX9/E1/KE1Handlers.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/Interface/KCTbusConfig.h"

namespace {

constexpr int kLinkLines = static_cast<int>(KFXSDevice::LinesPerLink);
// The DSP numbers the second link's lines from 30.
constexpr int kSecondLinkDsp = 2 * kLinkLines;

// Play, record and the CT bus, which the SPX variant does not have.
constexpr int kSpxUnavailable[] = {166, 98, 100, 101, 116, 117, 104, 106, 102, 210,
                                   105, 99, 127, 107, 103, 144, 145, 115, 147};

}  // namespace

KFXSDevice::KFXSDevice() {
    type = FxsType;
    subModel = 1;
    hasVoIPChannels = true;
}

int KFXSDevice::TranslateChannelNumberToDsp(int line) {
    if (line < 0 || line >= 2 * kLinkLines)
        return -1;
    return line < kLinkLines ? line : line + kLinkLines;
}

int KFXSDevice::TranslateChannelNumberFromDsp(int dsp) {
    if (dsp < 0)
        return -1;
    if (dsp < kLinkLines)
        return dsp;
    if (dsp < kSecondLinkDsp)
        return -1;
    const int line = dsp - kLinkLines;
    return line < 2 * kLinkLines ? line : -1;
}

void KFXSDevice::SetBridge(KBridge* port) {
    KBoardIdentification identification = ReadIdentification(*port);
    const int links = identification.LinkCount();
    CreateLinks(links > 0 ? static_cast<uint32_t>(links) : 0);
    channelCount = LinesPerLink * Links().Count();
    if (type != KFXSSpxDevice::FxsSpxType) {
        voipChannelCount = identification.Resources();
        ctbusChannelCount = H100Channels;
        secondaryChannelCount = channelCount;
    }
    KE1Device::SetBridge(port);
}

void KFXSDevice::InitializeCallbacks() {
    KE1Handlers::Install(
        *this, static_cast<KE1Handlers::KBoards>(KE1Handlers::kbFxs | KE1Handlers::kbFxsLines));
}

int KFXSDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                             unsigned tick) {
    const VX9_CMD_DEF* row = GetEvtDef(event[0]);
    const bool translated = row && row->ObjectKind == kokChannel && interface == 0;
    if (translated) {
        const int line = TranslateChannelNumberFromDsp(static_cast<int>(event[1]) - 1);
        // A channel byte that names no line: the event is skipped.
        if (line < 0)
            return static_cast<int>(row->MessageLength);
        event[1] = static_cast<unsigned char>(line + 1);
    }
    struct KRestore {
        unsigned char* event;
        bool on;
        // The buffer holds the board's numbering again, whatever happened.
        ~KRestore() {
            if (on)
                event[1] = static_cast<unsigned char>(
                    TranslateChannelNumberToDsp(static_cast<int>(event[1]) - 1) + 1);
        }
    } restore{event, translated};
    return KE1Device::ProcessEvent(interface, event, mode, tick);
}

void KFXSDevice::SendEchoConfig() {
    // The echo cancellers always face the network on these boards.
    const uint8_t commands[][7] = {
        {CmdEchoConfig, 0x00, 0x0F, 0x00, 0x00, 0x02, 0x00},
        {CmdEchoConfig, 0x0F, 0x0F, 0x00, 0x1E, 0x02, 0x0F},
        {CmdEchoConfig, 0xFF, 0x40, 0x03, 0x00, 0x02, 0x1E},
    };
    for (const auto& command : commands)
        SendBoardCommand(kcgFirst, command, sizeof command);
    const uint8_t enable[] = {CmdEchoEnable, 0x00, 0x40, 0x08};
    SendBoardCommand(kcgFirst, enable, sizeof enable);
}

void KFXSDevice::ConfigReloaded() {
    if (!configSent)
        return;
    const uint8_t features[] = {CmdFeatureSet, FeatureSetFxs};
    SendBoardCommand(kcgSecond, features, sizeof features);
    KCTbusConfig::Instance().ConfigDevice(this, true);
    SendCommonConfig();
    std::vector<KChannelRef> lines;
    KChannelList& list = GetChannelList();
    for (uint32_t n = 0; n < list.GetChannelCount(); ++n) {
        KChannelRef channel = list.GetChannel(n);
        if (dynamic_cast<KCASFXSChannel*>(channel.Channel()))
            lines.push_back(std::move(channel));
    }
    const std::shared_ptr<const KChannelGroupProfile> profile = GetConfig()->ChannelGroup(0);
    for (const KChannelRef& line : lines)
        ApplyProfile(*line, *profile);
    SendEchoConfig();
    KMixerDevice::ConfigReloaded();
}

KFXSSpxDevice::KFXSSpxDevice() {
    type = FxsSpxType;
    subModel = 0;
    hasVoIPChannels = false;
}

void KFXSSpxDevice::InitializeCallbacks() {
    KFXSDevice::InitializeCallbacks();
    for (int code : kSpxUnavailable)
        InitCmdDef(code, reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable));
}

void KFXSSpxDevice::SendFirmware() {
    ResetBoard();
    if (subModel == 1) {
        static constexpr const char* older[3] = {"q2e1600af0.qfw", "q2e1600af1.qfw",
                                                 "q2e1600af2.qfw"};
        LoadFpga(older);
        MixerWarning(GetSerial(), 0,
                     "FPGA correction of QE1Spx, Q2E1 based effected in version 1.6.0");
    } else {
        static constexpr const char* spx[3] = {"q2e1600aSf0.qfw", "q2e1600aSf1.qfw",
                                               "q2e1600aSf2.qfw"};
        LoadFpga(spx);
    }
    SendImages(subModel == 0 || subModel == 2 ? "q2e1600aS85-60-BR.qfw" : "q2e1600aE85-60-BR.qfw");
}
