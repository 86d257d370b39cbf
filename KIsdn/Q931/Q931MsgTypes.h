#pragma once
// The message types of ITU-T Q.931 4.4 that this stack sends or handles.

#include <cstdint>

enum Q931MsgType : uint8_t {
    mtAlerting = 0x01,
    mtCallProceeding = 0x02,
    mtProgress = 0x03,
    mtSetup = 0x05,
    mtConnect = 0x07,
    mtSetupAck = 0x0D,
    mtConnectAck = 0x0F,
    mtUserInformation = 0x20,
    mtDisconnect = 0x45,
    mtRestart = 0x46,
    mtRelease = 0x4D,
    mtRestartAck = 0x4E,
    mtReleaseComplete = 0x5A,
    mtFacility = 0x62,
    mtNotify = 0x6E,
    mtStatusEnquiry = 0x75,
    mtInformation = 0x7B,
    mtStatus = 0x7D,
};
