#include "VX9/Neighbours/KBridge.h"

#include "ROzozi/KBaseException.h"

namespace {
constexpr const char* BridgeTypeNames[] = {"PCI", "USB"};
constexpr const char* LedStateNames[] = {"Off", "On", "Toggle"};

template <size_t N>
const char* NameOf(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "Invalid";
}

[[noreturn]] void NoBoards(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}
}  // namespace

const char* KBridgeTypeName(KBridgeType type) {
    return NameOf(BridgeTypeNames, type);
}

const char* KLedStateName(KLedState state) {
    return NameOf(LedStateNames, state);
}

void KBridge::InitializeDevice(KMixerDevice*) {
    NoBoards("InitializeDevice");
}

std::unique_ptr<KBridgeContext> KBridge::CreateContext(KMixerDevice*, int) {
    NoBoards("CreateContext");
}

bool KBridge::Reset(KBoardHandle, bool) {
    NoBoards("Reset");
}

void KBridge::StopDevice(KBoardHandle, bool) {
    NoBoards("StopDevice");
}

const uint8_t* KBridge::StartDeviceVPD(KVPD_Device_Type*, KBoardHandle, int*) {
    NoBoards("StartDeviceVPD");
}

void KBridge::SetLedState(KDevice*, int, KLedState) {}

void KBridge::RealignBuffer(void*, int, int) {}
