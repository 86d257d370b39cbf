/*
 * Supplies the defaults of a bridge to the boards. Operations that need hardware throw
 * KNotImplementedException with their own name until a derived bridge overrides them, while LED
 * changes and buffer realignment quietly do nothing. Serial number and board type are read from
 * identification data through the loaded library.
 */
#include "VX9/Neighbours/KBridge.h"

#include "ROzozi/KBaseException.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"

namespace {
constexpr const char* BridgeTypeNames[] = {"PCI", "USB"};
constexpr const char* LedStateNames[] = {"Off", "On", "Toggle"};

// N is deduced from the table, so the bound follows its length: with three LED names, value 3
// gives "Invalid".
template <size_t N>
const char* NameOf(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "Invalid";
}

// Being noreturn lets methods with a result end on this call without a return statement.
[[noreturn]] void NoBoards(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}

constexpr size_t kErrorTextLimit = 100;

const BDILib& Library() {
    // Turns a missing library into an exception before the pointer is used.
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    return *VPDLib;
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

void KBridge::SetErrorStr(const char* text) {
    // Null becomes an empty text, and only the first 100 characters are kept.
    errorText = rozozi::kstring(text ? text : "").substr(0, kErrorTextLimit);
}

int KBridge::GetSerialNumber(KVPD_Device_Type kind, const uint8_t* vpd) const {
    // Keeps the low 16 bits, so 0x12345 would give 0x2345.
    return Library().bdi2GetSerial(kind, const_cast<uint8_t*>(vpd)) & 0xFFFF;
}

int KBridge::GetDeviceType(KVPD_Device_Type kind, const uint8_t* vpd) const {
    return Library().bdi2GetBoardType(kind, const_cast<uint8_t*>(vpd)) & 0xFF;
}

int KBridge::WriteBuffer(KBridgeContext*, int, const void*, int) {
    NoBoards("WriteBuffer");
}

int KBridge::ReadBuffer(KBridgeContext*, int, void*, int) {
    NoBoards("ReadBuffer");
}

int KBridge::WriteBuffer16(KBridgeContext*, int, uint16_t) {
    NoBoards("WriteBuffer16");
}

uint16_t KBridge::ReadBuffer16(KBridgeContext*, int) {
    NoBoards("ReadBuffer16");
}

bool KBridge::SetAddr(KBridgeContext*, int) {
    NoBoards("SetAddr");
}

int KBridge::WaitIntr(KBridgeContext*, int) {
    NoBoards("WaitIntr");
}
