#include "board/Core/ModemManager.h"

void ModemManager::Start(uint32_t) {}
void ModemManager::Stop() {}
void ModemsPowerOn() {}
void ModemsPowerOff() {}
