#pragma once
// The Vp890 profiles of the VP FXO lines, passed unchanged to VpInitDevice,
// and the preset-index profiles of the DAA lines, read by SiInitDevice.

#include "VpApi.h"
#include "board/Core/VoicePath/DaaAdapter.h"

namespace FxoProfiles {
extern const VpProfile Device;
extern const VpProfile Ac600, AcBrazil;
extern const VpProfile Dialing, DialingBrazil;
extern const uint16_t Si600[kSiProfileWords], Si900[kSiProfileWords];
}  // namespace FxoProfiles
