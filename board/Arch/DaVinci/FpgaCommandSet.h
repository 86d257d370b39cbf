#pragma once
// The base of the module's FPGA command sets: the FPGA register space and
// the FPGA's TDM switch, in which each destination timeslot takes its audio
// from one source timeslot, optionally through a companding conversion; and
// on it the board's default audio routing between CPU channels, lines,
// modems, trunk channels, echo cancellers and the DSP.
//
// Switch timeslots (12-bit addresses of the switch memory):
//   TdmChanToTS (kind, group, index)  a trunk channel, FXO/FXS line or modem
//   VecSChanToTS / VecRChanToTS       a channel's echo-canceller send/receive
//   448 + i                           GSM modem i's PCM toward the CPU
//   480 + link                        the trunk link's HDLC controller
//   512 + n                           DSP channel n
//   632 + i                           the DSP side of CPU channel i
//   768 + (i XOR mask)                CPU channel i (HardwareSet::CpuChanToTS)
// Every command is one transfer of its own.

#include <cstdint>

#include "board/Core/BoardLoggers.h"

class HardwareSet;

// Codings of the switch's conversions: the E1 companding (also the echo
// cancellers' and the CPU channels'), the T1 companding, the DSP side.
enum FpgaCoding { FpgaCodingE1 = 1, FpgaCodingT1 = 2, FpgaCodingDsp = 4 };

class FpgaCommandSet {
public:
    explicit FpgaCommandSet(HardwareSet* hardware) : hardware(hardware) {}
    virtual ~FpgaCommandSet() = default;

    // The process's instance, built with the board's model on first use.
    static FpgaCommandSet& Ref();

    // CPU channels 0 to count - 1 both ways to their DSP side.
    virtual void SwitchCpuChannelToDsp(int count);

    // The 16-bit word into the register space at dst.
    uint32_t Write(uint16_t data, int dst);
    // The 16-bit register at dst (the reply's placeholders when nothing
    // answered).
    uint16_t Read(int dst);
    // dst takes its audio from src through the conversion codec.
    uint32_t Switch(int codec, int src, int dst);
    uint32_t SwitchReverse(int codec, int a, int b);
    void SwitchBoth(int codec, int a, int b);
    // The conversion between two codings; 0 (none) for equal or unknown ones.
    static int GetCodec(int from, int to);
    uint32_t SetTdmLimits(int count);

    // The board's default routing: CPU channels, FXS and FXO lines and GSM
    // modems to the DSP, the lines through their echo canceller when they
    // have one.
    void SwitchAllAudio();
    // A trunk's channels to the DSP: mode 1 E1, 2 and 3 T1 (mode 2 with 23
    // channels).
    void SwitchTrunkAudio(int link, int mode);
    // The link's HDLC controller to its signalling timeslot.
    void SetLinkTimeslot(int link, int channel);

    void SwitchFxsLinesToCpu();
    void SwitchGsmModemsToCpu(int count);
    void SwitchFxoGroupToVec(int group);
    void SwitchFxoGroupToCpu(int group);
    void SwitchFxoLinesToDsp();
    void SwitchFxoGroupToDsp(int group);
    void SwitchTrunkChannelToCpu(int link, int channel, int index);
    void SwitchTrunkLinkToCpu(int link);
    void SwitchAllTrunksToCpu();

    static const KLogChannel error;
    static const KLogChannel warn;
    static const KLogChannel info;
    static const KLogChannel note;
    static const KLogChannel trace;

    HardwareSet* const hardware;

protected:
    // A line of a kind both ways to its DSP channel, straight or through
    // its echo canceller, with its progress line.
    void SwitchLineToDsp(const char* kind, int type, int line, bool vec);
    // The four lines of an FXO module group, in order.
    template <typename Route>
    void ForFxoGroup(int group, Route route);
    // One command in a batch of its own, replied in place; the reply into
    // answers when given.
    uint32_t Transfer(const uint8_t* command, uint32_t length, uint8_t* answers);
};
