#pragma once
// The logger of the codecs, for refused input.

#include "ROzozi/KLogger.h"

namespace codec {

KLogger& CodecLogger();

}  // namespace codec
