#pragma once
// The modular board (model 6): up to three plug-in modules in slots 1 to 3
// (index 0 to 2) - trunk modules with one or two E1/T1 links (E1 or E1-HI),
// FXS modules of 8 lines, FXO modules of 4 lines and GSM modules of 2
// modems. The model turns the modules of the board description into channel
// groups, numbers their CPU channels and TDM timeslots, answers the address
// and echo-canceller questions per group, chooses the bitstream and sets
// the FPGA up for the modules at every start.
//
// The groups are rebuilt when the framer manager switches the links between
// E1 and T1 while other threads map channels: a reader-writer lock keeps a
// reader from seeing a half-built map.

#include <cstdint>
#include <shared_mutex>

#include "board/Arch/DaVinci/HardwareSet.h"

// The tag of the group operations' errors.
struct KInterfaceTypeError {};

// One channel group: a trunk link, or an FXS, FXO or GSM module.
struct ModuleGroup {
    uint8_t configured = 0;
    int32_t slot = 0;            // module slot index 0 to 2
    int32_t channels = 0;        // channel count
    int32_t tdmBase = 0;         // first TDM switch timeslot
    int32_t vecSendBase = 0;     // echo-canceller send side, 4095 for none
    int32_t vecReceiveBase = 0;  // echo-canceller receive side, 4095 for none
    int32_t firstChannel = 0;    // first CPU channel
    int32_t lastChannel = 0;     // last CPU channel
    bool operator==(const ModuleGroup&) const = default;
};

// A GSM module's group; swapped exchanges its two modems' timeslots.
struct GsmModuleGroup : ModuleGroup {
    uint8_t swapped = 0;
    bool operator==(const GsmModuleGroup&) const = default;
};

class HardwareModular : public HardwareSet {
public:
    static constexpr int kTrunkGroups = 6, kModuleGroups = 3;

    // The groups of the board and their counts.
    struct KGroups {
        ModuleGroup trunk[kTrunkGroups];
        ModuleGroup fxs[kModuleGroups];
        ModuleGroup fxo[kModuleGroups];
        GsmModuleGroup gsm[kModuleGroups];
        int trunkCount = 0, fxsCount = 0, fxoCount = 0, gsmCount = 0;
        int channelCount = 0;
    };

    // Lays the slots out for E1 and chooses the bitstream; no bitstream for
    // the modules is a fatal start-up error.
    HardwareModular();

    rozozi::kstring FpgaFileName() override;
    int LineHasVec(int type, int index) override;
    int TypeHasVec(int type) override;
    int LinkHasVec(int link) override;
    // Rebuilds the groups for the line type (1 E1: 30 channels a link, else
    // 24); the echo-canceller bases go back to none.
    void BuildChannelMap(int lineType) override;
    int SlotAddrOfDev(int type, int device) override;
    int SlotAddrOfVec(int type, int group) override;
    int SubDeviceAddrOf(int type, int device) override;
    int TdmChanToTS(int type, int group, int channel) override;
    int VecSChanToTS(int type, int group, int channel) override;
    int VecRChanToTS(int type, int group, int channel) override;
    // Tells the FPGA the modules, powers them up, sets up each kind's line
    // interfaces and cancellers and routes the audio.
    void ConfigureFpga() override;
    // Before a TI canceller's next boot attempt: the module that carries
    // the trunk is pulsed (GetModularHardware).
    void PrepareTrunkModule(int trunk) override;
    int CpuChannelCount() override;
    int TdmCount(int type) override;
    int LinkChannelCount(int link) override;
    int ChannelType(int channel) override;
    int ChannelTypeOffset(int type) override;
    int ChannelOffset(int type, int index) override;

    // The group of a channel or line device, by its position within the
    // type.
    int ChanToGroup(int type, int group, int channel);
    int DevToGroup(int type, int device);

    // A copy of the groups as they stand.
    KGroups Groups() const;

    // The set-up's steps.
    void SendModuleKinds();
    void PowerUpSlots();
    void ConfigureTrunks();
    void ConfigureFxs();
    void ConfigureFxo();
    void ConfigureGsm();
    // The debug dumps on Monitor::Debug.
    void LogModInfo();
    void LogGroups();

private:
    rozozi::kstring SelectFpgaFileName();
    // Group access without the lock, checked against the array.
    const ModuleGroup& Group(int type, int index, const char* operation) const;
    ModuleGroup& Bases(int type, int index);

    mutable std::shared_mutex lock;
    KGroups groups;
    rozozi::kstring fpgaFileName;
};

// Pulses the control register of the module that carries the trunk: the
// retry of a trunk canceller's initialisation needs its module restarted.
void GetModularHardware(int trunk);
