/*
 * Runs a two-step sequence on one timer: Start enters Answered and arms the delay, the first
 * firing drops the call and arms the same delay again, and the second answers once more and ends
 * in Done. With a delay of 500 ms the drop comes 500 ms after Start and the new answer about 1000
 * ms after it. Start does not look at the enabled flag that Configure stores; that test is left to
 * the caller.
 */
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"

#include <atomic>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/KCollectCallParams.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KCommandParams.h"
#include "VX9/KReporterMsg.h"

namespace {

// Shared by all channels, so the warning in Configure is logged once per process. The exchange
// comes last in that condition, so only an unsupported channel uses it up.
std::atomic<bool> unsupportedWarned{false};

}  // namespace

const char* KDoubleAnswerBehavior::StageName(Stage value) {
    switch (value) {
        case Answered:
            return "Answered";
        case Dropped:
            return "Dropped";
        case Done:
            return "Done";
        case Idle:
            return "Idle";
    }
    return "unknown";
}

bool KDoubleAnswerBehavior::IsSupported(KSignaling signaling) {
    return signaling == ksigR2Digital || signaling == ksigR2DTMF || signaling == ksigAnalogFXO;
}

bool KDoubleAnswerBehavior::IsSupported(const KChannelRef& channel) {
    return IsSupported(channel->GetSignaling());
}

void KDoubleAnswerBehavior::Configure() {
    KChannelPlace place = channel.Place();
    KCollectCallParams collect;
    config::KConfig<config::FeaturesConfig>::instance()->GetValue(
        "DropCollectCalls", collect, place.deviceSerial, place.groupIndex, place.tech,
        place.channel);
    delay.store(collect.DoubleAnswerDelay);
    enabled.store(collect.AutoDoubleAnswer);
    if (collect.AutoDoubleAnswer && !IsSupported(place.signaling) &&
        !unsupportedWarned.exchange(true))
        channel.Log(klWarning, "AutoDoubleAnswer has no effect for this signaling (signaling=%s)",
                    KReporterMsg::GetString(place.signaling).c_str());
}

void KDoubleAnswerBehavior::Start() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Set only while AnswerAgain is inside Connect. A Start reached from there is on the same
    // thread, which the recursive lock lets in; without this test it would begin another drop.
    if (answering.load())
        return;
    stage.store(Answered);
    timer.Arm(channel, delay.load(), &KDoubleAnswerBehavior::DoubleAnswerTimer);
}

void KDoubleAnswerBehavior::Stop() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    stage.store(Idle);
    answering.store(false);
    timer.Disarm();
}

void KDoubleAnswerBehavior::DoubleAnswerTimer(KBehaviorChannel& channel, uint64_t ticket) {
    if (KDoubleAnswerBehavior* behavior = channel.GetDoubleAnswerBehavior())
        behavior->OnTimer(ticket);
}

void KDoubleAnswerBehavior::OnTimer(uint64_t ticket) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!timer.TakeFired(ticket))
        return;  // stopped or started again since this step was armed
    KChannelPlace place = channel.Place();
    switch (int32_t now = stage.load()) {
        case Answered:
            // The stage and the timer are set after the drop, so a Stop reached from inside
            // Disconnect would not cancel the second answer.
            Drop(place);
            stage.store(Dropped);
            timer.Arm(channel, delay.load(), &KDoubleAnswerBehavior::DoubleAnswerTimer);
            break;
        case Dropped:
            // Stored before the call goes out, so the sequence counts as finished even when
            // Connect throws.
            stage.store(Done);
            AnswerAgain(place);
            break;
        case Done:
        case Idle:
            break;
        default:
            channel.Log(klWarning, "%s should never be here in stage %d", "DoubleAnswerCallback",
                        now);
    }
}

void KDoubleAnswerBehavior::Drop(const KChannelPlace& place) {
    // The board test comes first: an FXO line on a board device gets the mapped command, not a
    // hook change. AnswerAgain chooses in the same order.
    if (place.boardDevice) {
        channel.SendMappedCommand(CmDisconnect);
    } else if (place.signaling == ksigAnalogFXO) {
        channel.SetHook(KHook::OnHook);
    } else {
        char text[] = "r2_type=\"standard\"";
        KDisconnectParams params(text);
        channel.Disconnect(&params);
    }
}

void KDoubleAnswerBehavior::AnswerAgain(const KChannelPlace& place) {
    if (place.boardDevice) {
        channel.SendMappedCommand(CmConnect);
    } else if (place.signaling == ksigAnalogFXO) {
        channel.SetHook(KHook::OffHook);
    } else {
        // The channel's own answer must not start the behaviour again.
        answering.store(true);
        // The flag must be cleared on a throw too, or later calls of Start would return without
        // doing anything until Stop resets it.
        try {
            channel.Connect(nullptr);
        } catch (...) {
            answering.store(false);
            throw;
        }
        answering.store(false);
    }
}
