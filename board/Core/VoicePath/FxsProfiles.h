#pragma once
// The Vp880 profiles of the FXS lines, passed unchanged to VpInitDevice.

#include "VpApi.h"

namespace FxsProfiles {
extern const VpProfile MasterDevice, MasterDeviceLong, SlaveDevice;
extern const VpProfile AcBrazil;
extern const VpProfile Dc, DcLong;
extern const VpProfile Ring, RingLong;
}  // namespace FxsProfiles
