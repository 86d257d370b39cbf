#include "board/Core/MtFramerManager.h"

void MtFramerManager::Init(uint32_t) {}
void MtFramerManager::Terminate() {}
void MtFramerManager::ByPassStop(uint32_t) {}
void MtFramerManager::StopLink(uint32_t) {}
void MtFramerManager::ReportSyncReference() {}
