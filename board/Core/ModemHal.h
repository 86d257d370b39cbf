#pragma once
// The modem device set: the board's modem drivers in modem index order,
// built once from the board description, and the operations that address
// one modem by its position in that list or all modems at once. A modem
// whose model the board does not support gets no driver, so the list may be
// shorter than the modem count; an index beyond it is ignored (controls
// give 0, reads no bytes).
//
// Model codes: 1 G24, 2 G30, 3 Leon, 5 Telit with its UART rate reset at
// disable, 6 Telit without.

#include <cstdint>
#include <vector>

#include "ROzozi/KThreadMutex.h"

class ModemDevice;

extern std::vector<ModemDevice*> DeviceSet;

namespace ModemHal {
// Serialises the modems' data: a command write never interleaves with a
// FIFO read.
extern rozozi::KThreadMutex Mutex;
}  // namespace ModemHal

void BuildDeviceSet();
int ModemControl(uint32_t index, int operation);
void ModemSetLed(uint32_t index, int state);
void ModemWrite(uint32_t index, uint32_t length, const uint8_t* bytes);
// count: the bytes read (0 to 255); buffer[count] is 0 afterwards, so the
// buffer holds at least 256 bytes.
void ModemRead(uint32_t index, uint32_t& count, uint8_t* buffer);
void ModemsPowerOn();
void ModemsPowerOff();
// Switches every modem off, ends the Telit drivers' timers and queues and
// deletes the shared control link; controls after it do nothing.
void ReleaseDeviceSet();
void AdjustModemUartRate(uint32_t index);
void ResetModemUartRate(uint32_t index);
