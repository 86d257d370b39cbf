#include "VX9/KProtocolDefs.h"

#include <cstring>

#include "VX9/KDefinitionRows.h"

KProtocolDefsManager* ProtocolDefsManager = nullptr;

KProtocolDefs::KProtocolDefs() : rows(new VX9_CMD_DEF[KDefRowCount]()), ownedRows(rows) {
    DefineCmd(0, 0, 0, 0, kptUndefined, 0, 0, "ZERO_UNDEFINED");
}

KProtocolDefs::~KProtocolDefs() { delete[] ownedRows; }

void KProtocolDefs::DefineCmd(unsigned char code, unsigned char mapped, unsigned int length,
                              unsigned int paramSize, KParamType paramType,
                              unsigned char interface, unsigned short objectKind,
                              const char* name) {
    VX9_CMD_DEF& row = rows[code];
    row.MappedCode = mapped;
    row.MessageLength = length;
    row.Interface = interface;
    row.ParamSize = paramSize;
    row.ParamType = paramType;
    row.ObjectKind = objectKind;
    memset(row.Name, 0, sizeof row.Name);
    if (name) strncpy(row.Name, name, 99);
    reverse[mapped] = code;
    ++count;
}

void KProtocolDefs::Define(const KDefRow* table, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const KDefRow& r = table[i];
        for (int code = r.first; code <= r.last; ++code)
            DefineCmd(static_cast<unsigned char>(code), r.mapped, r.length, r.paramSize,
                      static_cast<KParamType>(r.paramType), r.interface, r.objectKind, r.name);
    }
}

VX9_CMD_DEF* KProtocolDefs::GetDefByRef(int mapped) {
    if (mapped < 0 || mapped >= KDefRowCount || reverse[mapped] == 0) return nullptr;
    return &rows[reverse[mapped]];
}

bool KProtocolDefs::CheckItem(int index) {
    return index >= 1 && index < KDefRowCount && rows[index].MappedCode != 0;
}

void KProtocolDefs::SetDefaultCallback(KDefHandler handler) {
    for (int i = 0; i < KDefRowCount; ++i) rows[i].Handler = handler;
}

int KProtocolDefs::CmdNotAvailable(...) { return ksNotAvailable; }

void KMixerCmdDefs::LoadDefinitions() { Define(kMixerCmdRows, kMixerCmdRowCount); }
void KMixerEvtDefs::LoadDefinitions() { Define(kMixerEvtRows, kMixerEvtRowCount); }

#define KFAMILY_LOAD(cls, base, family)    \
    void cls::LoadDefinitions() {          \
        base::LoadDefinitions();           \
        Define(k##family##Rows, k##family##RowCount); \
    }
KFAMILY_LOAD(KE1CommandDefs, KMixerCmdDefs, E1Cmd)
KFAMILY_LOAD(KFXCommandDefs, KMixerCmdDefs, FXCmd)
KFAMILY_LOAD(KGsmCommandDefs, KMixerCmdDefs, GsmCmd)
KFAMILY_LOAD(KConfCommandDefs, KMixerCmdDefs, ConfCmd)
KFAMILY_LOAD(KE1EventDefs, KMixerEvtDefs, E1Evt)
KFAMILY_LOAD(KFXEventDefs, KMixerEvtDefs, FXEvt)
KFAMILY_LOAD(KGsmEventDefs, KMixerEvtDefs, GsmEvt)
KFAMILY_LOAD(KConfEventDefs, KMixerEvtDefs, ConfEvt)
#undef KFAMILY_LOAD

void KRivizCommandDefs::LoadDefinitions() {
    KE1CommandDefs::LoadDefinitions();
    gsm.UseRows(GetDefs());
    gsm.LoadDefinitions();
    fx.UseRows(GetDefs());
    fx.LoadDefinitions();
}

namespace {

enum KFamily { kfE1, kfFX, kfConf, kfGsm, kfRiviz };

// Device type -> table family, by the device framework's numbering.
constexpr KFamily kFamilyOfType[KDeviceTypeCount] = {
    kfE1,    kfFX,    kfConf,  kfE1,    kfE1,    kfFX,    kfE1,    kfE1,    kfE1,
    kfE1,    kfE1,    kfGsm,   kfGsm,   kfE1,    kfGsm,   kfGsm,   kfE1,    kfE1,
    kfRiviz, kfRiviz, kfRiviz, kfRiviz, kfRiviz, kfRiviz, kfRiviz,
};

KProtocolDefs* NewCommandTable(KFamily f) {
    switch (f) {
        case kfE1: return new KE1CommandDefs;
        case kfFX: return new KFXCommandDefs;
        case kfConf: return new KConfCommandDefs;
        case kfGsm: return new KGsmCommandDefs;
        case kfRiviz: return new KRivizCommandDefs;
    }
    return new KNoneCommandDefs;
}

KProtocolDefs* NewEventTable(KFamily f) {
    switch (f) {
        case kfE1: return new KE1EventDefs;
        case kfFX: return new KFXEventDefs;
        case kfConf: return new KConfEventDefs;
        case kfGsm: return new KGsmEventDefs;
        case kfRiviz: return new KNoneEventDefs;
    }
    return new KNoneEventDefs;
}

}  // namespace

KProtocolDefsManager::KProtocolDefsManager()
    : commands(new KProtocolDefs*[KDeviceTypeCount]), events(new KProtocolDefs*[KDeviceTypeCount]) {
    for (int t = 0; t < KDeviceTypeCount; ++t) {
        commands[t] = NewCommandTable(kFamilyOfType[t]);
        events[t] = NewEventTable(kFamilyOfType[t]);
        commands[t]->SetDefaultCallback(reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable));
        commands[t]->LoadDefinitions();
        events[t]->LoadDefinitions();
    }
}

KProtocolDefsManager::~KProtocolDefsManager() {
    for (int t = 0; t < KDeviceTypeCount; ++t) {
        delete commands[t];
        delete events[t];
    }
    delete[] commands;
    delete[] events;
}

KProtocolDefs* KProtocolDefsManager::GetTable(int deviceType, KCmdType type) {
    if (static_cast<unsigned>(deviceType) >= static_cast<unsigned>(KDeviceTypeCount)) return nullptr;
    return type == kctCommand ? commands[deviceType] : events[deviceType];
}

VX9_CMD_DEF* KProtocolDefsManager::GetDef(int deviceType, KCmdType type, int code) {
    KProtocolDefs* table = GetTable(deviceType, type);
    if (!table || static_cast<unsigned>(code) >= static_cast<unsigned>(KDefRowCount)) return nullptr;
    return &(*table)[code];
}

VX9_CMD_DEF* KProtocolDefsManager::GetEvtDefByRef(int deviceType, int code) {
    KProtocolDefs* table = GetTable(deviceType, kctEvent);
    return table ? table->GetDefByRef(code) : nullptr;
}
