#include "ss7/isup/procedures/ISUPManager.h"

#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHex.h"
#include "ss7/KQuery.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/procedures/ISUPMessageDissector.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp3/MTP3Msg.h"

namespace {

const KPointCode& FindPointCode(const config::Kss7& configuration, const rozozi::kstring& name,
                                KPointCode& out) {
    auto found = configuration.PointCodes.find(name);
    if (found == configuration.PointCodes.end())
        throw KBaseException("Invalid PointCode name: %s", name.c_str());
    out = {name, uint8_t(found->second.first), uint8_t(found->second.second),
           uint8_t(found->second.third)};
    return out;
}

}  // namespace

KLogger& ISUPManager::Logger() {
    static KLogger logger(klsSS7, -1, "ISUP_MGR", "ss7");
    return logger;
}

ISUPManager::ISUPManager()
    : timerValues(config::KIsupTimers::Defaults),
      random(std::random_device{}()),
      sprc(std::make_unique<SignallingProceduresControl>(*this)) {}

ISUPManager::~ISUPManager() {
    // The thread first: nothing it handles may outlive the circuits.
    sprc.reset();
    if (SS7* bound = stack.exchange(nullptr))
        bound->SetIsupEntry(nullptr);
    DestroyCircuits();
    groups.clear();
}

ISUPManager& ISUPManager::GetInstance() {
    static ISUPManager manager;
    static const bool bound = (SS7::SetProcessIsup(&manager), true);
    (void)bound;
    return manager;
}

void ISUPManager::Attach(SS7* next) {
    stack.store(next);
}

std::unique_ptr<ISUPCircuitGroup> ISUPManager::MakeGroup(const config::Kss7& configuration,
                                                         const rozozi::kstring& name,
                                                         const config::KCircuitGroup& entry) {
    auto group = std::make_unique<ISUPCircuitGroup>(
        *this, double(random() - random.min()) / double(random.max() - random.min()));
    group->name = name;
    group->serial = nextSerial++;
    group->address = entry.Address;
    group->baseCIC = uint16_t(entry.BaseCIC);
    group->device = entry.Device;
    group->link = entry.Link;
    group->timeslotMap = entry.TimeslotMap;
    group->passive = entry.Passive;
    FindPointCode(configuration, entry.Origin, group->originPointCode);
    FindPointCode(configuration, entry.Destination, group->destinationPointCode);
    Logger().Trace("CG %s, cic=%d, D%d-L%d, OPC=%s, DPC=%s (configured)", name.c_str(),
                   int(group->baseCIC), int(group->device), int(group->link),
                   ToString(group->originPointCode).c_str(),
                   ToString(group->destinationPointCode).c_str());
    return group;
}

namespace {

bool SameSettings(const ISUPCircuitGroup& group, const ISUPCircuitGroup& built) {
    return group.address == built.address && group.baseCIC == built.baseCIC &&
           group.device == built.device && group.link == built.link &&
           group.timeslotMap == built.timeslotMap && group.passive == built.passive &&
           group.originPointCode == built.originPointCode &&
           group.destinationPointCode == built.destinationPointCode;
}

}  // namespace

std::unique_ptr<ISUPCircuitGroup> ISUPManager::KeepOrTake(std::unique_ptr<ISUPCircuitGroup> built) {
    for (auto& group : groups) {
        if (!group || group->name != built->name)
            continue;
        if (SameSettings(*group, *built))
            return std::move(group);
        // The same board link: what the SS7 server set up for it holds for
        // the group that replaces this one.
        if (group->device == built->device && group->link == built->link &&
            group->address == built->address) {
            built->ccActivated = group->ccActivated;
            built->linkActivated = group->linkActivated;
        }
    }
    for (const auto& group : groups)
        if (group && group->destinationPointCode == built->destinationPointCode)
            built->mtpResumed = built->mtpResumed || group->mtpResumed;
    return built;
}

void ISUPManager::RetireGroup(std::unique_ptr<ISUPCircuitGroup> group) {
    KRetired entry;
    for (ISUPCircuit* circuit : group->circuits) {
        auto found = circuitTable.find(circuit->GetId());
        if (found != circuitTable.end() && found->second.get() == circuit) {
            entry.circuits.push_back(std::move(found->second));
            circuitTable.erase(found);
        }
    }
    entry.group = std::move(group);
    retired.push_back(std::move(entry));
}

void ISUPManager::LoadConfigs(const config::Kss7& configuration) {
    std::array<uint32_t, isup_timer_count> values;
    std::lock_guard<std::recursive_mutex> hold(mutex);
    GroupList next;
    {
        std::lock_guard<std::mutex> reading(configuration.Mutex());
        // Every name resolves before anything changes.
        next.reserve(configuration.Isup.CircuitGroups.size());
        for (const auto& [name, entry] : configuration.Isup.CircuitGroups)
            next.push_back(MakeGroup(configuration, name, entry));
        for (size_t t = 0; t < values.size(); ++t)
            values[t] = configuration.Isup.Timers.values[t];
    }
    for (auto& group : next)
        group = KeepOrTake(std::move(group));
    // A replaced or removed group leaves the list: the records queued for
    // its circuits are dropped, those of the kept groups stay.
    for (auto& group : groups)
        if (group)
            RetireGroup(std::move(group));
    groups.swap(next);
    timerValues = values;
    for (const auto& group : groups)
        if (group->circuits.empty())
            rebuilt.push_back(group.get());
    Initialize();
}

void ISUPManager::Reloaded() {
    std::vector<KRetired> leaving;
    std::vector<ISUPCircuitGroup*> starting;
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        leaving.swap(retired);
        starting.swap(rebuilt);
    }
    for (KRetired& entry : leaving) {
        Logger().Info("CG %s taken out by the reload: its calls are released",
                      entry.group->name.c_str());
        if (!entry.group->passive && entry.group->FirstCircuit())
            ISUPReceivePrimitive::GetInstance().TPauseExpired(*entry.group);
    }
    // The group's circuits first: they refer to it.
    for (KRetired& entry : leaving) {
        entry.circuits.clear();
        entry.group.reset();
    }
    // The task of a group that a later reload took out is dropped.
    for (ISUPCircuitGroup* group : starting)
        if (group->ccActivated)
            sprc->QueueTask(
                *group,
                [group] {
                    if (group->mtpResumed)
                        group->ReceiveMTPResume();
                },
                false);
}

void ISUPManager::DestroyCircuits() {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (auto& group : groups)
        group->circuits.clear();
    circuitTable.clear();
}

void ISUPManager::Initialize() {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    uint32_t base = 0;
    for (auto& group : groups) {
        if (!group->circuits.empty())
            continue;
        while (circuitTable.count(base))
            base += ISUPCircuitGroup::kCircuits;
        for (unsigned i = 0; i < ISUPCircuitGroup::kCircuits; ++i) {
            const uint32_t id = base + i;
            auto circuit =
                std::make_unique<ISUPCircuit>(group.get(), id, uint16_t(group->baseCIC + i));
            group->circuits.push_back(circuit.get());
            circuitTable[id] = std::move(circuit);
        }
    }
}

ISUPCircuit* ISUPManager::GetCircuit(uint32_t id) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    auto found = circuitTable.find(id);
    return found == circuitTable.end() ? nullptr : found->second.get();
}

ISUPCircuit* ISUPManager::GetCircuit(const ISUPPointCode& pc1, uint16_t cic, bool passive,
                                     const ISUPPointCode& pc2) {
    return GetCircuit(KPointCode::FromIsup(pc1), cic, passive, KPointCode::FromIsup(pc2));
}

ISUPCircuit* ISUPManager::GetCircuit(const KPointCode& pc1, uint16_t cic, bool passive,
                                     const KPointCode& pc2) {
    for (const auto& group : groups) {
        if (group->passive != passive)
            continue;
        const KPointCode& opc = group->originPointCode;
        const KPointCode& dpc = group->destinationPointCode;
        const bool qualifies =
            passive ? (dpc == pc1 && opc == pc2) || (dpc == pc2 && opc == pc1) : dpc == pc1;
        if (!qualifies)
            continue;
        if (ISUPCircuit* circuit = group->GetCircuit(cic))
            return circuit;
    }
    return nullptr;
}

bool ISUPManager::IsCurrentGroup(uint64_t serial) {
    if (serial == 0)
        return true;
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (const auto& group : groups)
        if (group && group->serial == serial)
            return true;
    return false;
}

ISUPCircuitGroup* ISUPManager::GetCircuitGroup(const rozozi::kstring& name) const {
    for (const auto& group : groups)
        if (group->name == name)
            return group.get();
    return nullptr;
}

void ISUPManager::ReceiveMessage(SS7_DATA& data) {
    sprc->QueueMessage(data);
}

void ISUPManager::ReceivePrimitive(SS7_DATA& data) {
    if (data.operation != SS7OP_MTP_PAUSE && data.operation != SS7OP_MTP_RESUME)
        return;
    if (!data.data)
        return;
    const KPointCode destination = *static_cast<const KPointCode*>(data.data);
    const bool pause = data.operation == SS7OP_MTP_PAUSE;
    for (const auto& group : groups) {
        if (group->destinationPointCode != destination)
            continue;
        ISUPCircuitGroup* target = group.get();
        sprc->QueueTask(
            *target,
            [target, pause] { pause ? target->ReceiveMTPPause() : target->ReceiveMTPResume(); },
            false);
    }
}

void ISUPManager::SendMessage(SS7_MODULE module, uint32_t operation, uint32_t object, void* data,
                              uint32_t length) {
    SS7_DATA primitive;
    primitive.operation = operation;
    primitive.source = SS7_MODULE_ISUP;
    primitive.destination = module;
    primitive.object = object;
    primitive.data = data;
    primitive.length = length;
    if (module == SS7_MODULE_ISUP) {
        ReceiveMessage(primitive);
    } else if (module == SS7_MODULE_APPLICATION) {
        if (SS7* bound = stack.load())
            bound->SendCommand(primitive);
        else
            Logger().Notice("SendMessage Op[%02X]Obj[%02X]: no SS7 stack", operation, object);
    }
}

void ISUPManager::SendMessage(SS7_MODULE module, uint32_t id, ISUPMessage* message) {
    SendMessage(module, SS7OP_ISUP_MESSAGE, id, message, 4);
}

void ISUPManager::TransferRequest(const TxProtocolMsg& tx) {
    const auto payload = tx.Payload();
    auto msg = MTP3Msg::FromRawData(payload.data(), unsigned(payload.size()));
    ISUPMessageLog().Trace("%s", DissectMessage(*msg, kDissectOutgoing).c_str());
    if (SS7* bound = stack.load()) {
        rozozi::KReaderMutex reader(bound->Lock());
        bound->GetMTP3().MTPTransferRequest(*msg);
    } else {
        Logger().Notice("TransferRequest: no SS7 stack, message not sent");
    }
    const uint16_t cic = uint16_t(*msg->Byte(0) | *msg->Byte(1) << 8);
    if (GetCircuit(msg->label.dpc, cic, true, KPointCode()))
        SendMessage(SS7_MODULE_ISUP, SS7OP_MTP_TRANSFER_IND_PASSIVE, cic, msg.get(),
                    sizeof(MTP3Msg));
}

int ISUPManager::QueryIsup(const std::string& query, char* out, unsigned size) {
    auto [key, rest] = query::KQuery(query);
    if (key != "circuitGroup")
        return 1;
    return QueryCircuitGroup(rest, out, size);
}

int ISUPManager::QueryCircuitGroup(const std::string& query, char* out, unsigned size) const {
    auto [key, rest] = query::KQuery(query);
    if (key.empty()) {
        std::string list;
        for (const auto& group : groups)
            list += (list.empty() ? "" : ", ") + std::string(group->name);
        return query::Answer(out, size, list);
    }
    ISUPCircuitGroup* group = GetCircuitGroup(key);
    return group ? group->QueryCircuitGroup(rest.c_str(), out, size) : 1;
}

unsigned ISUPManager::TimerValue(tagIsupTimer timer) const {
    return timer < isup_timer_count ? timerValues[timer] : 0;
}

void ISUPManager::SetRandomSeed(uint32_t seed) {
    random.seed(seed);
}

// ---- MTP pause and resume of a group -----------------------------------------

ISUPReceivePrimitive& ISUPReceivePrimitive::GetInstance() {
    static ISUPReceivePrimitive instance;
    return instance;
}

KLogger& ISUPReceivePrimitive::Logger() {
    static KLogger logger(klsSS7, -1, "ISUP_PRM", "ss7");
    return logger;
}

std::unique_ptr<ISUPMessage> ISUPReceivePrimitive::PauseMessage(ISUPCircuitGroup& group,
                                                                uint8_t range) {
    auto cgb = group.CreateGroupMessage(SS7Message::CGB, 1, 0, false, nullptr);
    auto* status = cgb ? cgb->Get<ISUPRangeAndStatus>() : nullptr;
    if (!status)
        return nullptr;
    status->range = range;
    return cgb;
}

void ISUPReceivePrimitive::ReceiveMTPPause(ISUPCircuitGroup& group) {
    Logger().Trace("g%d-%d| %s", int(group.device), int(group.link), "ReceiveMTPPause");
    if (!group.ccActivated)
        return;
    group.StartTimer(isupcgPause);
    if (auto cgb = PauseMessage(group, kPauseRange))
        group.Manager().SendMessage(SS7_MODULE_APPLICATION, group.FirstCircuit()->GetId(),
                                    cgb.get());
}

void ISUPReceivePrimitive::ReceiveMTPResume(ISUPCircuitGroup& group) {
    Logger().Trace("g%d-%d| %s", int(group.device), int(group.link), "ReceiveMTPResume");
    ISUPCircuit* first = group.FirstCircuit();
    if (!first)
        return;
    ISUPMessage query(SS7Message::CQM, *first);
    auto range = std::make_unique<ISUPRangeAndStatus>();
    range->range = ISUPCircuitGroup::kCircuits - 1;
    query.AddParameter(std::move(range));
    group.Manager().SendMessage(SS7_MODULE_ISUP, first->GetId(), &query);
}

void ISUPReceivePrimitive::TPauseExpired(ISUPCircuitGroup& group) {
    Logger().Trace("g%d-%d| %s", int(group.device), int(group.link), "TPauseExpired");
    auto cgb = PauseMessage(group, kPauseExpiredRange);
    if (!cgb)
        return;
    for (ISUPCircuit* circuit : group.circuits)
        circuit->Clean();
    group.Manager().SendMessage(SS7_MODULE_APPLICATION, group.FirstCircuit()->GetId(), cgb.get());
}
