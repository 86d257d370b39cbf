#include "board/Core/CommandHandlers.h"

#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KEnvelope.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"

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

namespace {

void LogInvalidObject(const comm::KEnvelope& envelope) {
    DeviceLog(HardwareInit::note,
              rozozi::kstring("Invalid object, ignoring KEnvelope: ") + envelope.GetDescription());
}

}  // namespace

bool CheckCommandObject(KCommandObject object, const comm::KEnvelope& envelope) {
    const uint32_t group = envelope.group, id = envelope.id;
    bool valid = false;
    switch (object) {
        case KCommandObject::Link:
            valid = group < LinkHandler::LinkCount;
            break;
        case KCommandObject::LinkById:
            // The id is the link the command acts on: it must be one too.
            valid = group < LinkHandler::LinkCount && id < LinkHandler::LinkCount;
            break;
        case KCommandObject::CasChannel:
            valid = group < CASHandler::LinkCount && CASHandler::TimeSlotsPerLinkList &&
                    group < CASHandler::TimeSlotsPerLinkList->size() &&
                    id < (*CASHandler::TimeSlotsPerLinkList)[group];
            break;
        case KCommandObject::Hdlc:
            valid = group < HdlcHandler::HdlcCount;
            break;
        case KCommandObject::FxsLine:
            valid = id < FxsHandler::FxsCount;
            break;
        case KCommandObject::FxoLine:
            valid = id < FxoHandler::FxoCount;
            break;
        case KCommandObject::Modem:
            valid = id < GsmHandler::ModemCount;
            break;
        case KCommandObject::DspChannel:
            valid = id < PravikEnv::GetAudioChannelCount();
            break;
    }
    if (!valid)
        LogInvalidObject(envelope);
    return valid;
}

bool ReadCommandPayload(const comm::KEnvelope& envelope, rozozi::KSerializable& record) {
    if (envelope.payload.GetSize() == 0) {
        envelope.GetPayload(record);
        return true;
    }
    // Every refusal of the records' readers counts: the serializer's own
    // for a payload shorter than its counts, and the strings' for a count
    // of 0 (no terminator) or one above their limit.
    try {
        envelope.GetPayload(record);
        return true;
    } catch (const std::exception&) {
        LogInvalidObject(envelope);
        return false;
    }
}
