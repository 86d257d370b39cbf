#include "board/Core/R2Manager.h"

R2Manager* MessageHandler::R2M = nullptr;

bool R2Manager::IsBoardR2Link(uint32_t) const {
    return false;
}
void R2Manager::SetLinkEnabled(uint32_t, uint32_t) {}
