#pragma once
// The modem manager and the modem power of the GSM modules, as far as the
// peripherals drive them. Placeholder: its operations do nothing until the
// modem manager lands.

#include <cstdint>

class ModemManager {
public:
    static void Start(uint32_t modems);
    static void Stop();
};

void ModemsPowerOn();
void ModemsPowerOff();
