#pragma once
// The host's view of one DSP mixer of a board: every board channel owns a
// mixer whose tracks each take their audio from a line channel, a CT-bus
// timeslot, another mixer's output or a tone generator. KMixer keeps the
// state of its tracks and builds the board's mixer command.

#include <cstdint>
#include <vector>

#include "VX9/vx9api.h"

class KMixerDevice;

// What feeds a track.
enum KMixerSourceKind : uint32_t {
    kmsChannel = 0,
    kmsMixer = 1,
    kmsGenerator = 2,
    kmsCtbus = 3,
    kmsChannelSecondPath = 4,
    kmsCount
};
const char* GetStringMixerSource(KMixerSourceKind kind);

// The host's record of a track.
enum KMixerTrackState : uint32_t {
    ktsFree = 0,
    ktsTone = 1,     // a tone generator runs on it
    ktsChannel = 2,  // fed by a channel or a CT-bus timeslot
    ktsMixer = 3,    // fed by a mixer
    ktsCount
};
const char* GetStringTrackState(KMixerTrackState state);

// A track request: the track (or AllTracks), what feeds it and its value.
struct KMixerCommand {
    int32_t track;
    uint32_t source;
    uint32_t value;
};

class KMixer {
public:
    static constexpr int32_t AllTracks = 255;
    static constexpr uint8_t MixerCommand = 0x3F;
    static constexpr uint8_t BeepCommand = 0x46;

    KMixer() = default;
    virtual ~KMixer() = default;
    KMixer(const KMixer&) = delete;
    KMixer& operator=(const KMixer&) = delete;

    void Initialize(KMixerDevice* owner, uint32_t number);
    int SetTrack(const KMixerCommand& request, bool ctbusSide);
    int Clear(bool ctbusSide);
    int Reset() { return Clear(false); }
    int ClearFrequencies();
    // Busy while a dialling track (one of the last two) is in use.
    int OnSendDtmf() const;
    // The conference beep, with the tone and duration of the channel's
    // DSP generation entry.
    virtual int SendBeep(VX9_COMMAND* command);

    uint32_t GetDspChannel() const { return dspChannel; }
    KMixerTrackState GetTrackState(uint32_t track) const;
    uint32_t GetTrackCount() const { return static_cast<uint32_t>(trackStates.size()); }

    // Handlers of the mixer rows (CM_MIXER, CM_MIXER_CTBUS, the clear
    // switch): mixer commands of the API are not available on a board.
    static int CmdMixer(KMixer* mixer, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdClearSwitch(KMixer* mixer, VX9_COMMAND* command, VX9_CMD_DEF* row);
    // Board event 204: the end of a beep needs nothing from the host.
    static int EvtEndOfBeep(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);

private:
    struct KSource {
        uint8_t code;
        uint8_t value;
        KMixerTrackState state;
    };
    // The source code, value and track state of a request, or the refusal.
    int Translate(const KMixerCommand& request, KSource& source) const;
    uint8_t Selector(bool ctbusSide) const;
    int Send(uint8_t selector, uint8_t track, uint8_t code, uint8_t value);
    void Record(int32_t track, KMixerTrackState state);
    bool IsConferenceBoard() const;

    std::vector<KMixerTrackState> trackStates;
    uint32_t dspChannel = 0;
    KMixerDevice* device = nullptr;
};
