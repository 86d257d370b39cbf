#pragma once
// The DSP features that the media server performs for a channel in place of
// a board's DSP. Until the media server's feature requests are built, every
// feature is refused as not implemented.

#include "VX9/Handlers/KNotImplementedHandler.h"

class ZAruDspHandler : public KNotImplementedHandler {};
