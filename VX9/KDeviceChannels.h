#pragma once
// What a device routes commands to: its channel list and the counted
// references it hands out.

#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
