#include "board/Core/Peripherals.h"

#include "board/Core/CommandHandlers.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/SystemInfo.h"

namespace {

constexpr uint32_t kTimeSlotsPerLink = 30;

bool HasAnalogLines(const SystemInfo& info) {
    return info.FxsCount != 0 || info.FxoCount != 0 || info.FxoHiCount != 0;
}

void FillHandlerTables(const SystemInfo& info) {
    const uint32_t links = info.LinkCount;
    CASHandler::LinkCount = links;
    // Allocated once for the life of the process: handlers may still read
    // them while the process ends.
    if (!CASHandler::TimeSlotsPerLinkList)
        CASHandler::TimeSlotsPerLinkList = new std::vector<uint32_t>();
    if (!CASHandler::TriggerVector)
        CASHandler::TriggerVector = new std::vector<std::array<uint8_t, 30>>();
    CASHandler::TimeSlotsPerLinkList->assign(links, kTimeSlotsPerLink);
    CASHandler::TriggerVector->assign(links, std::array<uint8_t, 30>{});
    LinkHandler::LinkCount = links;
    HdlcHandler::HdlcCount = links;
    FxsHandler::FxsCount = info.FxsCount;
    FxoHandler::FxoCount = info.FxoCount + info.FxoHiCount;
    GsmHandler::ModemCount = info.ModemCount;
    DspHandler::PlayingCadence.fill(0);
    DspHandler::CadenceTimerId.fill(0);
    DspHandler::ResourceBusy.fill(0);
}

}  // namespace

void StartPeripherals() {
    const SystemInfo& info = SystemInfo::Ref();
    KBoardComponents& engines = KBoardComponents::Current();
    engines.FramerInit(info.LinkCount);
    engines.VoicePathStart(info.FxsCount, info.FxoCount, info.FxoHiCount);
    engines.ModemStart(info.ModemCount);
    FillHandlerTables(info);
    if (info.LinkCount > 0)
        engines.CreateR2Engine(info.LinkCount * kTimeSlotsPerLink);
}

void ResumePeripherals() {
    const SystemInfo& info = SystemInfo::Ref();
    KBoardComponents& engines = KBoardComponents::Current();
    if (info.ModemCount > 0)
        engines.ModemsPowerOn();
    if (HasAnalogLines(info))
        engines.VoicePathResume();
    if (info.LinkCount > 0)
        engines.ReportSyncReference();
}

void ShutdownPeripherals() {
    const SystemInfo& info = SystemInfo::Ref();
    KBoardComponents& engines = KBoardComponents::Current();
    for (uint32_t link = 0; link < info.LinkCount; ++link) {
        // Links 0 and 1, 2 and 3 share a by-pass relay.
        if (link % 2 == 0)
            engines.ByPassStop(link);
        engines.StopLink(link);
    }
    if (info.ModemCount > 0)
        engines.ModemsPowerOff();
    if (HasAnalogLines(info))
        engines.VoicePathSuspend();
}

void StopPeripherals() {
    KBoardComponents& engines = KBoardComponents::Current();
    engines.FramerTerminate();
    engines.VoicePathRelease();
    engines.ModemStop();
}
