#include "VX9/CallerId/KLineCallerId.h"

#include "VX9/CallerId/ChannelCIdDetector.h"
#include "VX9/CallerId/ChannelCIdGenerator.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/CallerIdLineProfiles.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/Config/KFxsProfile.h"

namespace {

template <typename LineProfile, typename Binding, typename Lookup>
void Bind(KMixerChannel& line, Binding& binding, Lookup lookup) {
    KChannelGroup* group = line.GetGroup();
    if (!group)
        return;
    try {
        const rozozi::kstring name =
            group->GetConfig().GetSignalingConfig<LineProfile>().CallerIdProfile;
        binding.updateConfig(lookup(name.c_str()).get());
    } catch (const KBaseException& error) {
        line.Log(klWarning, "Caller id profile not bound: %s", error.what());
    }
}

}  // namespace

void BindLineCallerId(KMixerChannel& line, ChannelCIdDetector& binding) {
    Bind<KFxoProfile>(line, binding, [](const char* name) {
        return config::CallerIdFXODetectors::getDetector(name, true);
    });
}

void BindLineCallerId(KMixerChannel& line, ChannelCIdGenerator& binding) {
    Bind<KFxsProfile>(line, binding, [](const char* name) {
        return config::CallerIdFXSGenerators::getGenerator(name, true);
    });
}
