#pragma once
// The 31 circuits that one E1 link carries towards one destination point
// code: the unit of the configuration's CircuitGroups, of the circuit group
// supervision messages (ranges and status from the first circuit) and of MTP
// pause and resume. Circuit i has CIC baseCIC + i on E1 timeslot i + 1; only
// the timeslots of the map carry calls, and timeslot 16 never does.
//
// Pause, resume and the two group timers act on circuits on the ISUP message
// thread only: the timer thread queues an expiry there, where it is dropped
// when the timer was stopped or started again meanwhile.

#include <array>
#include <cstdint>
#include <list>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "ss7/KGatedTimers.h"
#include "ss7/isup/SS7Message.h"
#include "ss7/isup/procedures/Isup.h"
#include "ss7/mtp3/KPointCode.h"

class ISUPCircuit;
class ISUPManager;
class ISUPMessage;

class ISUPCircuitGroup : private KGatedTimers::Owner {
public:
    static constexpr unsigned kCircuits = 31;
    static constexpr unsigned kPauseMs = 60000;
    static constexpr unsigned kLongestResumeMs = 5000;

    // resumeDraw in [0, 1]: the group's own resume delay, that share of
    // 5000 ms.
    ISUPCircuitGroup(ISUPManager& manager, double resumeDraw);
    // Stops a running group timer; the circuits are the manager's.
    ~ISUPCircuitGroup() override;
    ISUPCircuitGroup(const ISUPCircuitGroup&) = delete;
    ISUPCircuitGroup& operator=(const ISUPCircuitGroup&) = delete;

    ISUPManager& Manager() const { return manager; }

    // The circuit is this group's and its timeslot is in the map.
    bool CanUse(const ISUPCircuit* circuit) const;
    ISUPCircuit* GetCircuit(uint16_t cic) const;
    ISUPCircuit* FirstCircuit() const { return circuits.empty() ? nullptr : circuits.front(); }

    // A running timer is stopped first (no orphan timer).
    void StartTimer(tagIsupCircuitGroupTimer timer);
    void StopTimer(tagIsupCircuitGroupTimer timer);
    bool TimerRunning(tagIsupCircuitGroupTimer timer) const;
    unsigned TimerDuration(tagIsupCircuitGroupTimer timer) const { return timerDurations[timer]; }
    unsigned TimerHandle(tagIsupCircuitGroupTimer timer) const;

    // MTP pause and resume towards the group's destination; on the message
    // thread.
    void ReceiveMTPPause();
    void ReceiveMTPResume();

    // A group supervision message from the first circuit, range 30; status
    // entry 1 (or 0) for every circuit kept (Algorithms of the group
    // messages). The caller owns it.
    std::unique_ptr<ISUPMessage> CreateGroupMessage(SS7Message type, int status,
                                                    uint8_t typeIndicator, bool onlyBlocked,
                                                    const std::list<ISUPCircuit*>* selection) const;
    void SendGroupMessage(SS7Message type, int status, uint8_t typeIndicator) const;
    // CGBA for a CGB, CGUA for a CGU, with copies of the request's
    // parameters; null for any other type.
    std::unique_ptr<ISUPMessage> CreateGroupResponse(const ISUPMessage* request) const;
    // The usable circuits that the message's range marks with that status.
    std::list<ISUPCircuit*> GetCircuits(const ISUPMessage* message, int status) const;

    int QueryCircuitGroup(const char* query, char* out, unsigned size) const;
    int QueryCircuit(const char* query, char* out, unsigned size) const;

    KPointCode originPointCode;
    KPointCode destinationPointCode;
    uint16_t baseCIC = 0;
    bool passive = false;
    uint32_t timeslotMap = 0;
    std::list<ISUPCircuit*> circuits;
    rozozi::kstring address;
    uint32_t device = 0;
    uint32_t link = 0;
    rozozi::kstring name;
    // Unique in the process's manager: a group a reload keeps keeps it, one
    // it builds anew gets a new one.
    uint64_t serial = 0;
    // Set by the SS7 server: link enabled, link active.
    bool ccActivated = false;
    bool linkActivated = false;
    // Destination available: set by MTP-RESUME, cleared by MTP-PAUSE.
    bool mtpResumed = false;

    static KLogger& Logger();

private:
    void TimerDue(int timer, const void* record) override;
    void Expired(tagIsupCircuitGroupTimer timer, unsigned run);
    bool Filtered(const ISUPCircuit* circuit, SS7Message type, uint8_t typeIndicator,
                  bool onlyBlocked, const std::list<ISUPCircuit*>* selection) const;

    ISUPManager& manager;
    std::array<unsigned, isupcg_timer_count> timerDurations;
    // Counts every start and stop, so that a queued expiry knows whether it
    // is still the timer's.
    std::array<unsigned, isupcg_timer_count> runs{};
    mutable std::mutex mutex;
    KGatedTimers timers;
};
