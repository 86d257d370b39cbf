#include "board/Core/VoicePathManager.h"

void VoicePathManager::Start(uint32_t, uint32_t, uint32_t) {}
void VoicePathManager::ResumeDevices() {}
void VoicePathManager::SuspendDevices() {}
void VoicePathManager::ReleaseDevices() {}
