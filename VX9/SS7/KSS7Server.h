#pragma once
// The SS7 manager of the library instance that runs the SS7 stack: it
// connects the E1 links that carry SS7 signalling to their level-2 links,
// checks links and circuit groups against ss7.yaml, and turns the ISUP
// channels' call-control and maintenance requests (and the API commands of
// remote clients) into ISUP messages for the circuits. Requests are queued
// and sent to ISUP by one request thread, in the order the channels asked.
//
// Lock order: groups mutex, then links mutex. The active groups are kept by
// name, so that a reload of ss7.yaml (which rebuilds ISUP's groups) leaves
// no reference to a group it replaced; every use of a group or circuit runs
// under the stack's reader lock.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VX9/SS7/KSS7Manager.h"
#include "VX9/vx9api.h"
#include "ss7/SS7Primitives.h"
#include "ss7/isup/SS7Message.h"

class ISUPCircuit;
class ISUPCircuitGroup;
class ISUPManager;
class ISUPMessage;
class SS7;

class KSS7Server : public KSS7Manager {
public:
    // The process's stack and ISUP (created and started when missing).
    KSS7Server();
    // A given stack and ISUP, which outlive the server.
    KSS7Server(SS7& stack, ISUPManager& isup);
    // Stops the request thread (waits for it), then unregisters.
    ~KSS7Server() override;

    static std::atomic<bool> MessageThreadTerminated;
    static constexpr unsigned kIdleWaitMs = 1000;

    int FinalizeInit() override;
    void TransmissionRequest(int dev, int link, const rozozi::kstring& addr) override;
    void SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                    const rozozi::kstring& addr) override;
    void SignalUnitInError(int dev, int link, const rozozi::kstring& addr) override;
    void LinkActivateInd(int dev, int link, const rozozi::kstring& addr) override;
    void LinkDeactivateInd(int dev, int link, const rozozi::kstring& addr) override;
    void EnableLink(int dev, int link, KSignaling signaling, const rozozi::kstring& addr) override;
    int QueryInformation(const char* query, char* answer, unsigned size) override;
    using KSS7Manager::QueryInformation;

    void SetupRequest(int dev, int chn, const KIsupIAMRequest& iam, const rozozi::kstring& addr,
                      const char* isupParam) override;
    void AddressCompResponse(int dev, int chn, const rozozi::kstring& addr) override;
    void AlertingRequest(int dev, int chn, unsigned char eventInfo, const rozozi::kstring& addr,
                         const char* isupParam) override;
    void SetupResponse(int dev, int chn, const rozozi::kstring& addr,
                       const char* isupParam) override;
    void ReleaseRequest(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                        const char* isupParam) override;
    void ReleaseResponse(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                         const char* isupParam) override;
    void BlockingRequest(int dev, int chn, const rozozi::kstring& addr) override;
    void UnblockingRequest(int dev, int chn, const rozozi::kstring& addr) override;
    void ResetCircuitRequest(int dev, int chn, const rozozi::kstring& addr) override;
    void CheckToneReport(int dev, int chn, bool present) override;

    // True when the link does not match the configuration.
    bool CheckLink(int dev, int link, KSignaling signaling, const rozozi::kstring& addr);
    // True when a level-2 link or a circuit group of the configuration is
    // at that host: only such hosts may open a remote-link session.
    bool IsConfiguredPeer(const rozozi::kstring& addr);
    // A remote client's session for the link has ended; 1 once terminated.
    int ClientOff(int dev, int link, const rozozi::kstring& addr);
    // An API command for an ISUP channel of a remote client; 1 once
    // terminated, else 0 after the circuit lookup (which throws).
    int ReceiveCommand(int dev, int chn, const rozozi::kstring& addr, VX9_COMMAND& command);

    // The level-2 link index of a board link, or -1.
    int GetLinkId(int dev, int link, const rozozi::kstring& addr);
    // The active group of a link, or null; the caller holds the stack's
    // reader lock while it uses the group.
    ISUPCircuitGroup* GetCircuitGroup(int dev, int link, const rozozi::kstring& addr);
    // The circuit of a channel; throws when there is none. Same lock rule.
    ISUPCircuit* GetCircuit(int dev, int chn, const rozozi::kstring& addr);
    ISUPCircuit* GetCircuit(unsigned id);
    // The channel index of a circuit; -1 (as unsigned) for timeslot 16.
    static unsigned GetChannelNumber(const ISUPCircuit& circuit);
    // Position k of a channel on its link's circuits (CIC - BaseCIC).
    static unsigned CircuitOffset(int chn);

    // Takes the message over and wakes the request thread. Called under the
    // stack's reader lock: the message remembers its circuit's group, and a
    // reload that takes that group out before the request thread hands the
    // message to ISUP drops it.
    void QueueMessage(std::unique_ptr<ISUPMessage> message);
    void CircuitGroupBlockingRequest(ISUPCircuitGroup* group, unsigned char type);
    void CircuitGroupUnblockingRequest(ISUPCircuitGroup* group, unsigned char type);
    // Waits until every queued request was handed to ISUP; false on timeout.
    bool WaitQueueEmpty(unsigned ms);

    // Everything the stack addresses to the physical side and the
    // application: signal units to transmit, ISUP indications for the
    // circuits, circuit status blocks.
    static int SS7EventHandler(SS7_DATA& data);
    // The server whose handler the stack calls, or null.
    static KSS7Server* Current();
    // One ISUP indication (the data is the ISUPMessage).
    int EventIsup(SS7_DATA& data);
    // One circuit status block (the object is a circuit id of the group).
    int EventChannelStatus(SS7_DATA& data);
    // The continuity-check equipment ISUP wants on a circuit (the object
    // is the circuit id, the data one SS7_TEST_EQUIPMENT octet), connected
    // on the circuit's local channel.
    int EventTestEquipment(SS7_DATA& data);
    // One indication for a circuit of a remote client.
    int SendEvent(ISUPCircuit* circuit, unsigned char code, const char* text, int addInfo,
                  int objectInfo);
    // The local channel of a circuit, or an empty id.
    KChannelId GetChannel(ISUPCircuit& circuit);
    int ReceiveTimeslot16(ISUPMessage* message);

    // Level 2's signal unit for the board link of its level-2 link.
    int TransmitSignalUnit(uint32_t linkId, const uint8_t* data, uint32_t length);

    SS7& Stack() const { return stack; }
    ISUPManager& Isup() const { return isup; }

protected:
    unsigned IsupTimerMs(tagIsupTimer timer) override;

private:
    struct KQueued {
        std::unique_ptr<ISUPMessage> message;
        uint64_t group;  // the serial of its circuit's group
    };

    void Start();
    void MessageThread();
    void SendQueued(KQueued& entry);
    void LinkPrimitive(uint32_t operation, int dev, int link, const rozozi::kstring& addr,
                       const unsigned char* data = nullptr, unsigned length = 0);
    // A message for the channel's circuit, built by fill, queued; a local
    // request is logged with its line.
    template <typename Fill>
    void Request(int dev, int chn, const rozozi::kstring& addr, SS7Message type,
                 const char* isupParam, const rozozi::kstring& line, Fill fill);
    void GroupRequest(ISUPCircuitGroup* group, SS7Message type, unsigned char typeIndicator,
                      const char* name);
    // Under the groups mutex and the reader lock: the group's link has gone
    // away (hardware or client) or come back.
    void GroupLinkLost(ISUPCircuitGroup& group);
    int Dispatch(SS7_DATA& data);
    int DeliverSingle(ISUPMessage& message, const KChannelId& local);
    void DeliverGroup(ISUPMessage& message, bool local);

    SS7& stack;
    ISUPManager& isup;
    int (*previousHandler)(SS7_DATA&) = nullptr;
    std::recursive_mutex groupsMutex;
    std::vector<rozozi::kstring> activeGroups;

    std::mutex queueMutex;
    std::condition_variable queueEvent;
    std::condition_variable queueDrained;
    std::deque<KQueued> queue;
    bool sending = false;
    bool stopThread = false;
    std::thread messageThread;
};
