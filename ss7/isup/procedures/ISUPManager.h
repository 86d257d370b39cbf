#pragma once
// The entry of the ISUP layer (module 5 of the stack): owns every circuit,
// keeps the circuit groups of the configuration, finds the circuit of a
// message, takes the primitives that level 3 and the application side
// address to ISUP, sends ISUP's own primitives, hands encoded messages to
// level 3 and answers the "isup" text queries.
//
// A reload rebuilds groups and circuits under the stack's writer lock, while
// the message thread, which handles every record under the reader lock,
// stands between two records. Each record names the circuit group it refers
// to (by the group's serial); the message thread drops those of a group that
// a reload replaced or removed, so nothing touches a freed circuit, and
// keeps those of every group the reload kept.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ss7/SS7.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPCircuitDirectory.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/Isup.h"

class ISUPMessage;
class SignallingProceduresControl;
class TxProtocolMsg;

class ISUPManager : public KIsupEntry, public ISUPCircuitDirectory {
public:
    using GroupList = std::vector<std::unique_ptr<ISUPCircuitGroup>>;

    ISUPManager();
    // Joins the message thread and unbinds from its stack.
    ~ISUPManager() override;
    ISUPManager(const ISUPManager&) = delete;
    ISUPManager& operator=(const ISUPManager&) = delete;

    // The process's manager, bound to the process's stack (SS7::Instance).
    static ISUPManager& GetInstance();

    // ---- The stack's entry (module 5).
    void Attach(SS7* stack) override;
    // Applies the configuration's groups; the caller holds the stack's
    // writer lock. A group of the same name and settings keeps its circuits
    // (and their identifiers, calls and state); any other is built anew
    // with circuits of identifiers no kept circuit uses, and the groups
    // replaced or removed wait for Reloaded. An unknown point code name
    // raises "Invalid PointCode name: %s" and leaves everything as it was.
    void LoadConfigs(const config::Kss7& configuration) override;
    // The groups LoadConfigs took out release their calls towards the
    // application as at the expiry of the pause timer (EV_CHANNEL_FAIL) and
    // are destroyed; a rebuilt group that its link had activated resumes as
    // at its start when its destination is available.
    void Reloaded() override;
    // 20, 21 and 27: a copy is queued for the message thread.
    void ReceiveMessage(SS7_DATA& data) override;
    // 24 and 25: the groups of that destination pause or resume, on the
    // message thread; 26 does nothing.
    void ReceivePrimitive(SS7_DATA& data) override;
    int QueryIsup(const std::string& query, char* out, unsigned size) override;

    // Creates the 31 circuits of every group that has none, each group on
    // the lowest block of 31 identifiers not in use (from 0 on).
    void Initialize();
    ISUPCircuit* GetCircuit(uint32_t id) override;
    // pc1 is a received message's OPC, pc2 its DPC.
    ISUPCircuit* GetCircuit(const ISUPPointCode& pc1, uint16_t cic, bool passive,
                            const ISUPPointCode& pc2) override;
    ISUPCircuit* GetCircuit(const KPointCode& pc1, uint16_t cic, bool passive,
                            const KPointCode& pc2);
    ISUPCircuitGroup* GetCircuitGroup(const rozozi::kstring& name) const;
    const GroupList& Groups() const { return groups; }

    // Source 5: module 6 through the stack, module 5 to this manager's own
    // queue; nothing to any other module.
    void SendMessage(SS7_MODULE module, uint32_t operation, uint32_t object, void* data,
                     uint32_t length);
    void SendMessage(SS7_MODULE module, uint32_t id, ISUPMessage* message);
    // An encoded circuit message to level 3; a sent message of a passive
    // group is also given back to ISUP as operation 21. Virtual so that a
    // test sees each message as level 3 receives it.
    virtual void TransferRequest(const TxProtocolMsg& tx);

    int QueryCircuitGroup(const std::string& query, char* out, unsigned size) const;

    // The configured duration of a circuit timer, in ms.
    unsigned TimerValue(tagIsupTimer timer) const;
    // Seeds the draws of the groups' resume delays (one per group, at load).
    void SetRandomSeed(uint32_t seed);
    // The group of that serial is one of the configuration's (not one a
    // reload took out); serial 0, no group, always is.
    bool IsCurrentGroup(uint64_t serial);
    SignallingProceduresControl& GetSPRC() { return *sprc; }
    SS7* Stack() const { return stack.load(); }

    static KLogger& Logger();

private:
    std::unique_ptr<ISUPCircuitGroup> MakeGroup(const config::Kss7& configuration,
                                                const rozozi::kstring& name,
                                                const config::KCircuitGroup& entry);
    void DestroyCircuits();
    // The running group of the built one's name when it has exactly its
    // settings (taken out of the list), else the built one.
    std::unique_ptr<ISUPCircuitGroup> KeepOrTake(std::unique_ptr<ISUPCircuitGroup> built);
    // Takes a replaced group's circuits out of the table, for Reloaded.
    void RetireGroup(std::unique_ptr<ISUPCircuitGroup> group);

    // What LoadConfigs took out, and the groups it built anew.
    struct KRetired {
        std::unique_ptr<ISUPCircuitGroup> group;
        std::vector<std::unique_ptr<ISUPCircuit>> circuits;
    };
    std::vector<KRetired> retired;
    std::vector<ISUPCircuitGroup*> rebuilt;

    std::atomic<SS7*> stack{nullptr};
    std::recursive_mutex mutex;  // the circuit table
    std::map<uint32_t, std::unique_ptr<ISUPCircuit>> circuitTable;
    GroupList groups;
    std::array<uint32_t, isup_timer_count> timerValues;
    std::mt19937 random;
    uint64_t nextSerial = 1;
    std::unique_ptr<SignallingProceduresControl> sprc;
};

// MTP-PAUSE and MTP-RESUME of Q.764 for one circuit group, in the reduced
// form of this stack: the application side hears of a pause through a CGB
// of range 255 (and of the pause timer's expiry through range 254), and a
// resume ends with a circuit group query of the whole group.
class ISUPReceivePrimitive {
public:
    static ISUPReceivePrimitive& GetInstance();
    void ReceiveMTPPause(ISUPCircuitGroup& group);
    void ReceiveMTPResume(ISUPCircuitGroup& group);
    void TPauseExpired(ISUPCircuitGroup& group);
    static constexpr uint8_t kPauseRange = 255;
    static constexpr uint8_t kPauseExpiredRange = 254;

private:
    // The pause CGB, its range octet set; null without a range and status.
    std::unique_ptr<ISUPMessage> PauseMessage(ISUPCircuitGroup& group, uint8_t range);
    KLogger& Logger();
};
