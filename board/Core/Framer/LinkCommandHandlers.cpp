// The host's link commands that configure, start and stop a link and set
// the CAS bits of its positions: each hands its work to the framer manager,
// which answers by events.
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/R2Manager.h"

void LinkHandler::Config(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KLinkConfig config;
    if (!ReadCommandPayload(envelope, config))
        return;
    ConfigureLinkAndR2(envelope.group, config);
}

void LinkHandler::Start(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::StartLink(envelope.group);
}

void LinkHandler::Stop(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KBoardComponents::Current().StopLink(envelope.group);
}

void CASHandler::SetLineState(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint8_t> bits(0);
    if (!ReadCommandPayload(envelope, bits))
        return;
    MtFramerManager::CASSetLineState(envelope.group, envelope.id, bits.value);
}

void ConfigureLinkAndR2(uint32_t link, const KRiviz::KLinkConfig& config) {
    if (R2Manager* r2 = MessageHandler::R2M) {
        if (IsBoardR2Link(config))
            r2->EnableLink(link);
        else
            r2->SetLinkEnabled(link, 0);
    }
    MtFramerManager::ConfigureLink(link, config);
}
