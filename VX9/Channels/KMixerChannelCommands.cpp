// The API commands of the DSP features of a mixer channel, as the device
// rows call them: each handler tells its command by the command code.

#include <cstdlib>
#include <strings.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KParser.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"

namespace {

// The on/off handlers compare the command's code with one value from this list, so whatever other
// code a row passes in means off: CmdEchoCanceller enables on 57 and disables on anything else. A
// row bound to the wrong handler therefore switches a feature off instead of reporting an error.
enum KFeatureCommand : int32_t {
    kfcDropCollectCall = 12,
    kfcEnableDtmfSuppression = 48,
    kfcEnableAudioEvents = 50,
    kfcEnableCallProgress = 52,
    kfcEnablePulseDetection = 55,
    kfcEnableEchoCanceller = 57,
    kfcEnableAgc = 59,
    kfcEnableCallAnswerInfo = 64,
    kfcEnableHmpAnalytics = 78,
    kfcIncreaseVolume = 108,
    kfcEnablePlayerAgc = 118,
    kfcStartCadence = 161,
};

// A command without a parameter block reads as empty text, so the parsers below still get a valid
// pointer. Otherwise the block is taken as NUL-terminated and is not copied: the result lives no
// longer than the block.
const char* TextOf(const VX9_COMMAND* command) {
    return command->Params ? static_cast<const char*>(command->Params) : "";
}
}  // namespace

int KMixerChannel::CmdDtmfSuppression(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableDtmfSuppression(command->Code == kfcEnableDtmfSuppression);
}

int KMixerChannel::CmdAudioEvents(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableAudioEvents(command->Code == kfcEnableAudioEvents);
}

int KMixerChannel::CmdCallProgress(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableCallProgress(command->Code == kfcEnableCallProgress);
}

int KMixerChannel::CmdPulseDetection(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnablePulseDetection(command->Code == kfcEnablePulseDetection);
}

int KMixerChannel::CmdEchoCanceller(const KChannelRef& channel, VX9_COMMAND* command) {
    const KDevice* device = channel->GetDevice();
    // Only type 0 together with subtype 0 is refused. The test comes before the code is looked at,
    // so switching off is refused there too.
    if (device->GetDeviceSubtype() == 0 && device->GetDeviceType() == 0)
        return ksNotAvailable;
    return channel->EnableEchoCanceller(command->Code == kfcEnableEchoCanceller);
}

int KMixerChannel::CmdAutoGainControl(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableAGC(KFeatureLocation::Input, command->Code == kfcEnableAgc);
}

int KMixerChannel::CmdCallAnswerInfo(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableCallAnswerInfo(command->Code == kfcEnableCallAnswerInfo);
}

// When enabling, the locale comes from the "locale" parameter, else from the configured
// DetectionLocale, else it is 0 because no configuration is at hand. Disabling reads neither and
// passes -1.
int KMixerChannel::CmdHMPAnalytics(const KChannelRef& channel, VX9_COMMAND* command) {
    if (command->Code != kfcEnableHmpAnalytics)
        return channel->EnableHMPAnalytics(false, -1);
    KSingleParam param(TextOf(command), "locale");
    KSystemLocale locale = 0;
    if (param.Value()) {
        locale = static_cast<KSystemLocale>(std::strtol(param.Value(), nullptr, 10));
    } else {
        const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
        locale = values ? values->DetectionLocale : 0;
    }
    return channel->EnableHMPAnalytics(true, locale);
}

int KMixerChannel::CmdVolumeStep(const KChannelRef& channel, VX9_COMMAND* command) {
    // The step is relative to the present volume: at 3, code 108 sets 4 and another code sets 2.
    // No range is checked here, so SetVolume receives whatever the sum gives.
    const int step = command->Code == kfcIncreaseVolume ? 1 : -1;
    return channel->SetVolume(KFeatureLocation::Output, channel->GetVolume() + step);
}

int KMixerChannel::CmdAutoGainControlPlayer(const KChannelRef& channel, VX9_COMMAND* command) {
    return channel->EnableAGC(KFeatureLocation::Player, command->Code == kfcEnablePlayerAgc);
}

int KMixerChannel::CmdSendBeep(const KChannelRef& channel, VX9_COMMAND* command) {
    // The mixer's beep is handed the whole command, while the channel's own beep takes nothing
    // from it.
    if (channel->GetDevice()->GetDeviceType() == 2)
        return KMixerChannelServices::Get().MixerBeep(channel->GetMixer(), command);
    return channel->SendBeep();
}

int KMixerChannel::CmdSetVolume(const KChannelRef& channel, VX9_COMMAND* command) {
    try {
        KSingleParam volume(TextOf(command), "volume");
        if (!volume.Value())
            return ksInvalidParams;
        KFeatureLocation::Location location = KFeatureLocation::Output;
        // A recording device changes its input volume whatever "type" says; the parameter is not
        // even read, so a bad type is refused only on other devices.
        if (channel->OnRecordingDevice()) {
            location = KFeatureLocation::Input;
        } else {
            KSingleParam type(TextOf(command), "type");
            // A missing type means output. The names are compared without regard to case, so
            // "INPUT" is accepted.
            if (!type.Value())
                location = KFeatureLocation::Output;
            else if (strcasecmp(type.Value(), "input") == 0)
                location = KFeatureLocation::Input;
            else if (strcasecmp(type.Value(), "output") == 0)
                location = KFeatureLocation::Output;
            else
                return ksInvalidParams;
        }
        char* end = nullptr;
        const long step = std::strtol(volume.Value(), &end, 10);
        // The whole text has to be a decimal number: "-3" passes, "abc" leaves end at the start,
        // and "5dB" leaves it at the 'd'.
        if (end == volume.Value() || *end != '\0')
            return ksInvalidParams;
        return channel->SetVolume(location, static_cast<int>(step));
    } catch (const KTemplateException<KParser>& e) {
        channel->Log(klWarning, "KParserUnexpectedInput (%s)", e.what());
    } catch (const KBaseException& e) {
        channel->Log(klWarning, "CM_SET_VOLUME: %s", e.what());
    }
    // Reached only from the two handlers above, since each path inside the try returns by itself.
    // An exception of these kinds out of SetVolume ends here as well.
    return ksInvalidParams;
}

int KMixerChannel::CmdCadence(const KChannelRef& channel, VX9_COMMAND* command) {
    if (command->Code != kfcStartCadence)
        return channel->Cadence(false, nullptr);
    // The copy gives KCadenceParams a writable buffer and leaves the command's block alone. Both
    // text and params are locals, so they last only until Cadence returns.
    std::string text = TextOf(command);
    KCadenceParams params(text.data());
    return channel->Cadence(true, &params);
}

int KMixerChannel::CmdDoubleAnswer(const KChannelRef& channel, VX9_COMMAND*) {
    return channel->DoubleAnswer();
}
