#include "VX9/Config/KLinkTimers.h"

#include "ROzozi/KConfigLoad.h"

void operator>>(YAML::Node const& node, KLinkTimers& timers) {
    using D = KLinkTimers::def;
    config::Load(node, "StartTime", timers.StartTime, D::StartTime, false);
    config::Load(node, "ReleaseTime", timers.ReleaseTime, D::ReleaseTime, false);
    config::Load(node, "AlarmTime", timers.AlarmTime, D::AlarmTime, false);
}
