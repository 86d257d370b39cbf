#pragma once
// Adapters that give the handlers of the channel, device and board-event
// classes the one signature by which a definition row calls them, so that
// no row ever calls a function through a pointer of another type.

#include "VX9/Channels/KChannelRef.h"
#include "VX9/KDevice.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/vx9api.h"

namespace rowhandlers {

using ChannelCommand = int (*)(const KChannelRef&, VX9_COMMAND*);
using ChannelEvent = int (*)(const KChannelRef&, uint8_t*);

template <ChannelCommand Handler>
int RoutedChannelCommand(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF*) {
    return Handler(*channel, command);
}

template <ChannelEvent Handler>
int RoutedChannelEvent(KChannelRef* channel, uint8_t* event) {
    return Handler(*channel, event);
}

// A device handler of a device class: the row hands it the device base.
template <typename Device, int (*Handler)(Device*, VX9_COMMAND*, VX9_CMD_DEF*)>
int RoutedDeviceCommand(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row) {
    return Handler(static_cast<Device*>(device), command, row);
}

template <typename Device, int (*Handler)(Device*, uint8_t*, VX9_CMD_DEF*)>
int RoutedDeviceEvent(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row) {
    return Handler(static_cast<Device*>(device), event, row);
}

// A board-event handler of the device base that answers nothing.
template <void (*Handler)(KDevice*, uint8_t*, VX9_CMD_DEF*)>
int RoutedBaseEvent(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row) {
    Handler(device, event, row);
    return 0;
}

template <typename Function>
KDefHandler Row(Function* handler) {
    return reinterpret_cast<KDefHandler>(handler);
}

template <ChannelCommand Handler>
KDefHandler ChannelCommandRow() {
    return Row(&RoutedChannelCommand<Handler>);
}

template <ChannelEvent Handler>
KDefHandler ChannelEventRow() {
    return Row(&RoutedChannelEvent<Handler>);
}

template <typename Device, int (*Handler)(Device*, VX9_COMMAND*, VX9_CMD_DEF*)>
KDefHandler DeviceCommandRow() {
    return Row(&RoutedDeviceCommand<Device, Handler>);
}

template <typename Device, int (*Handler)(Device*, uint8_t*, VX9_CMD_DEF*)>
KDefHandler DeviceEventRow() {
    return Row(&RoutedDeviceEvent<Device, Handler>);
}

template <void (*Handler)(KDevice*, uint8_t*, VX9_CMD_DEF*)>
KDefHandler BaseEventRow() {
    return Row(&RoutedBaseEvent<Handler>);
}

}  // namespace rowhandlers
