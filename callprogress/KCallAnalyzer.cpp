#include "callprogress/KCallAnalyzer.h"

#include "VX9/Channels/KMixerChannel.h"

int KCallAnalyzer::SetEnable(bool on) {
    if (on && !enabled)
        channel->Trace("Answer analysis not available yet: calls are not classified");
    enabled = on;
    return ksSuccess;
}
