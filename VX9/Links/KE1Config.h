#pragma once
// The board commands that configure one E1 link of a DSP board: line
// timers and clock (0x2A), central-office prefix (0x2B), line signalling
// and digits (0x20), R2 line conditions (0x21), R2 line timers (0x22) and,
// a second later, the CRC-4 setting (0x55).
//
// Each builder reads the link and its channel-group profile and writes its
// command into `out` (at least CommandBufferSize bytes), leaving every byte
// it does not name as it was; it answers the command length, 0 when nothing
// is to be sent. Times go to the board in units of 5 ms.

#include <cstdint>

class KChannelGroupProfile;
class KLink;

class KE1Config {
public:
    static constexpr unsigned CommandBufferSize = 50;
    static constexpr unsigned Crc4DelayMs = 1000;
    // [device index, interface, 0x55, link, CRC-4 on]
    static constexpr unsigned Crc4BlockSize = 5;

    static int MakeCommand22(const KChannelGroupProfile& profile, KLink& link, unsigned char* out);
    static int MakeCommand2A(const KChannelGroupProfile& profile, KLink& link, unsigned char* out);
    static int MakeCommand2B(const KChannelGroupProfile& profile, KLink& link, unsigned char* out);
    static int MakeCommand20(const KChannelGroupProfile& profile, KLink& link, unsigned char* out);
    static int MakeCommand21(const KChannelGroupProfile& profile, KLink& link, unsigned char* out);

    // The timer callback of a CRC-4 block: sends its last three bytes as a
    // raw command to the device and interface it names, then frees it.
    static void SendCRC4ConfigCallBack(void* block);

    // The whole line configuration of a link, as a board's message handler
    // sends it: the five commands to command group 0 of the link's device,
    // then the CRC-4 command for `interface` 1000 ms later.
    static void SendLinkConfig(const KChannelGroupProfile& profile, KLink& link,
                               unsigned interface);

    // Where the CRC-4 command goes: the API's raw command (device number,
    // interface, bytes, size) -> result code.
    using KRawSender = int (*)(int device, int interface, const void* data, int size);
    static KRawSender RawSender;
};
