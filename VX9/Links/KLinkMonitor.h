#pragma once
// Watches the E1/T1 links of every device of the process: writes the link
// log's lines when a link is configured, raises or clears an alarm, or goes
// up or down; polls the error counters of all links on one timer chain
// (the first pass clears them); raises EV_LINK_STATUS when a counter that
// is not ignored changes, and restarts CRC-4 multiframe synchronisation
// when the far end keeps reporting E-bit errors.
//
// One per process, held by the API monitor. It has no lock of its own:
// its logger serialises its lines and the per-link state it touches is
// written by the link's event thread only.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Links/KE1Status.h"

class KLink;
class KLogBuilder;

class KLinkMonitor {
public:
    // An E-bit variation restarts CRC-4 at most once in this time.
    static constexpr uint32_t Crc4RetryMs = 60000;

    KLinkMonitor();
    ~KLinkMonitor();
    KLinkMonitor(const KLinkMonitor&) = delete;
    KLinkMonitor& operator=(const KLinkMonitor&) = delete;

    // Arms the first pass, which clears the counters of every link.
    void Start();
    static void FirstCountersCallback(void* monitor);
    static void PollingCountersCallback(void* monitor);
    // Arms the next polling pass. An ErrorCounterCheckInterval of 0 arms
    // nothing: the check is off and the chain ends.
    void NextTimer();
    // A reload that turns the check on (interval 0 to another) starts the
    // chain, one that turns it off stops the pending pass at once.
    void ConfigReloaded();

    static uint32_t TranslateLinkIndex(const KLink& link);

    void LinkConfigured(KLink& link);
    void LinkAlarm(KLink& link, KE1Status status);
    // A raw link-status event of a board: byte 1 the link, byte 2 the state.
    void LinkAlarm(int device, const unsigned char* event);
    void PhysicalLinkDown(KLink& link, const unsigned char* unused);
    void PhysicalLinkUp(KLink& link, const unsigned char* unused);
    static void LinkAlarmMessage(uint32_t status, KLogBuilder& line);
    // " (rx0)" or " (rx1)" on the recording devices.
    static void LogInternalE1HILink(const KLink& link, KLogBuilder& line);
    // Lines of other components (conference clock, echo, ...) on the link
    // log: Info lines in the device or device-and-link context, the text
    // written as it stands.
    void AddLine(int device, const char* text);
    void AddLine(int device, int link, const char* text);
    // Called by the link before it stores the new counters.
    void AnalyzeNewCounters(KLink& link, const uint16_t* counters);

    // The id of the pending counters timer, INVALID_TIMER_ID when none.
    unsigned GetTimerId() const { return timerId.load(); }

private:
    void Arm(TimerManager::Callback callback);
    void ReportChangedCounters(KLink& link, const uint16_t* counters);
    void CheckEBits(KLink& link, const uint16_t* counters);
    void LinkLine(const KLink& link, const char* text);

    KLogger logger;
    // Arming and a reload's start or stop of the chain are one step each, so
    // that a reload during a pass never leaves two chains or none.
    std::mutex chainMutex;
    std::atomic<unsigned> timerId{TimerManager::INVALID_TIMER_ID};
};

// The link monitor of the API monitor; null when the library runs without one.
KLinkMonitor* ProcessLinkMonitor();
