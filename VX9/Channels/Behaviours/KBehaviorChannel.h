#pragma once
// What the channel behaviours (DTMF dialling, seizing, double answer,
// cadences) need of the channel that owns them. The channel implements it;
// the behaviours hold it as a plain back reference, since they live and die
// with their channel.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Handlers/KDspHandler.h"
#include "VX9/Handlers/KHook.h"
#include "VX9/KSignaling.h"
#include "callprogress/KCallStatus.h"

class KBehaviorChannel;
class KCadenceBehavior;
class KConnectParams;
class KDisconnectParams;
class KDoubleAnswerBehavior;
class KDtmfBehavior;

// The DSP features the behaviours use, by their index in the channel's
// handler list.
struct KBehaviorFeature {
    enum Index : unsigned { DtmfGeneration = 1, ToneGeneration = 3 };
};

// Where a channel sits: what the behaviours read to pick their settings and
// their paths.
struct KChannelPlace {
    uint32_t deviceSerial = 0;
    int deviceType = 0;
    bool boardDevice = false;  // a board driven through the mixer
    uint32_t groupIndex = 0;
    rozozi::kstring tech;  // the channel's technology word ("E1", "FXO", ...)
    uint32_t channel = 0;  // the channel's number on its device
    KSignaling signaling = ksigInactive;
};

// Finds, when a timer fires, the channel object that serves the timeslot
// now (the timeslot's channel may have been replaced since the timer was
// armed) and keeps it alive while the action runs. A timeslot that no longer
// resolves runs nothing.
class KChannelLocator {
public:
    virtual ~KChannelLocator() = default;
    // False when no channel serves the timeslot any more.
    virtual bool Visit(const std::function<void(KBehaviorChannel&)>& action) = 0;
};

class KBehaviorChannel {
public:
    virtual ~KBehaviorChannel() = default;

    virtual KChannelPlace Place() const = 0;
    // The handler of one DSP feature; throws KNotImplementedException
    // "DSP Feature: %d" when the channel has none.
    virtual KDspHandler& DspHandler(unsigned feature) = 0;
    // A counted reference to this channel, handed to its handlers.
    virtual KChannelRef Ref() = 0;
    // How a timer armed now finds this timeslot's channel later.
    virtual std::unique_ptr<KChannelLocator> Locate() = 0;
    // One line in the channel log, with the channel's prefix.
    virtual void vLog(KLogLevel level, const char* fmt, va_list args) const = 0;
    // The library is stopping: timers do no more work.
    virtual bool IsApiStopping() const = 0;

    // ---- Call control the behaviours drive.
    virtual void InternalSeize(const char* params) = 0;
    virtual void OnCallBegin(KCallStatus status) = 0;
    // Queues an event of this channel without parameters.
    virtual void RaiseEvent(int32_t code, int32_t addInfo) = 0;
    virtual int Connect(KConnectParams* params) = 0;
    virtual int Disconnect(KDisconnectParams* params) = 0;
    // A software-dialled digit has been sent (the end of its pause).
    virtual void HandleDtmfSent() = 0;
    // The dialling flag of an FXO line; another channel class throws
    // KChannelRefException "Invalid channel conversion to %s.".
    virtual void SetFxoDialling(bool on) = 0;

    // ---- Board devices (boardDevice set).
    // The mixer's answer to a digit about to be sent.
    virtual int MixerOnSendDtmf() = 0;
    // The number of mixer tracks of the board ("MixerCapacity").
    virtual uint32_t MixerCapacity() = 0;
    // Sends the board command that the device's rows map to an API command.
    virtual void SendMappedCommand(int apiCommand) = 0;
    // Puts an analog line on or off hook through the device's transport.
    virtual void SetHook(KHook::Options option) = 0;

    // The behaviours that the channel's timers reach; the cadence and the
    // double answer are null for a channel class without them.
    virtual KDtmfBehavior& GetDtmfBehavior() = 0;
    virtual KCadenceBehavior* GetCadenceBehavior() = 0;
    virtual KDoubleAnswerBehavior* GetDoubleAnswerBehavior() = 0;

    void Log(KLogLevel level, const char* fmt, ...) const KPRINTF_FORMAT(3, 4) {
        va_list args;
        va_start(args, fmt);
        vLog(level, fmt, args);
        va_end(args);
    }
};
