#include "board/Core/CommandHandlers.h"

uint32_t LinkHandler::LinkCount = 0;
uint32_t CASHandler::LinkCount = 0;
std::vector<uint32_t>* CASHandler::TimeSlotsPerLinkList = nullptr;
std::vector<std::array<uint8_t, 30>>* CASHandler::TriggerVector = nullptr;
uint32_t HdlcHandler::HdlcCount = 0;
uint32_t FxsHandler::FxsCount = 0;
uint32_t FxoHandler::FxoCount = 0;
uint32_t GsmHandler::ModemCount = 0;
std::array<uint32_t, DspHandler::ChannelCount> DspHandler::PlayingCadence{};
std::array<uint32_t, DspHandler::ChannelCount> DspHandler::CadenceTimerId{};
std::array<uint32_t, DspHandler::ChannelCount> DspHandler::ResourceBusy{};
