/*
 * Polls the error counters of the links through a chain of timers, analyzes the answers and writes
 * the link log. Each pass arms the next one, beginning with a pass that clears the counters.
 * Answers return through the link, which calls the analysis while it still holds the previous
 * values; a change there raises an API event and a log line, and may restart CRC-4
 * synchronization. A configuration reload stops or restarts the chain under the same mutex that
 * guards arming.
 */
#include "VX9/Links/KLinkMonitor.h"

#include <functional>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogBuilder.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/KLinkApiLog.h"
#include "VX9/Links/KLinkSignalings.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

// The returned pointer shares ownership, so the values stay alive for as long as the caller holds
// it.
std::shared_ptr<const config::KSystemValues> SystemValues() {
    return config::KConfig<config::SystemConfig>::instance()->Get();
}

// Running without a monitor does not count as stopping.
bool Stopping() {
    return Monitor && Monitor->IsStopping();
}

// Every link of every device in list order whose signalling has error
// counters; modules only when asked for.
void ForEachCountedLink(bool withModules, const std::function<void(KLink&)>& visit) {
    // Before the device manager exists there is nothing to visit, and the pass simply ends.
    if (!DeviceManager)
        return;
    const unsigned count = DeviceManager->GetDeviceCount();
    for (unsigned d = 0; d < count; ++d) {
        auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(d));
        if (!device || (!withModules && device->IsOBX()))
            continue;
        for (int l = 0; l < device->GetLinkCount(); ++l) {
            KLink& link = *device->GetLink(static_cast<uint32_t>(l));
            if (HasErrorCounters(link.GetSignaling()))
                visit(link);
        }
    }
}

const char* YesNo(bool on) {
    return on ? "yes" : "no";
}

// The device number is padded with zeros to a fixed width so that the log columns line up.
void LinkPrefix(KLogBuilder& line, int device, uint32_t link) {
    line.Log("|D%0*d L%u| ", KLogger::LOG_DEVICE_WIDTH, device, link);
}

}  // namespace

KLinkMonitor::KLinkMonitor() : logger(klsSystem, -1, "LNK", "link", 16) {}

KLinkMonitor::~KLinkMonitor() {
    if (const unsigned id = timerId.exchange(TimerManager::INVALID_TIMER_ID))
        TimerManager::instance()->stopTimer(id);
}

// ---- Counter polling ------------------------------------------------------------

void KLinkMonitor::Arm(TimerManager::Callback callback) {
    // Held from reading the interval to storing the id, so that ConfigReloaded cannot decide on a
    // state that is half changed.
    std::lock_guard<std::mutex> hold(chainMutex);
    const uint32_t interval = SystemValues()->ErrorCounterCheckInterval;
    // An interval of 0 ends the chain. The invalid id records this, and ConfigReloaded relies on
    // it to know that a new start is needed.
    if (interval == 0) {
        timerId.store(TimerManager::INVALID_TIMER_ID);
        return;
    }
    timerId.store(TimerManager::instance()->startTimer(interval, this, callback));
}

void KLinkMonitor::Start() {
    Arm(&FirstCountersCallback);
}

void KLinkMonitor::NextTimer() {
    // The interval is read again at each arming, so a changed value applies from the next pass on.
    Arm(&PollingCountersCallback);
}

void KLinkMonitor::ConfigReloaded() {
    std::lock_guard<std::mutex> hold(chainMutex);
    // Only changes between off and on are handled here. If the interval goes from 1000 to 5000
    // while the chain runs, neither branch applies: the current timer runs out and Arm then uses
    // 5000.
    const bool running = timerId.load() != TimerManager::INVALID_TIMER_ID;
    const uint32_t interval = SystemValues()->ErrorCounterCheckInterval;
    if (interval == 0 && running) {
        TimerManager::instance()->stopTimer(timerId.exchange(TimerManager::INVALID_TIMER_ID));
    } else if (interval != 0 && !running && !Stopping()) {
        // Counters of the time the check was off are not reported: the chain
        // starts again with the pass that clears them.
        timerId.store(TimerManager::instance()->startTimer(interval, this, &FirstCountersCallback));
    }
}

void KLinkMonitor::FirstCountersCallback(void* data) {
    // Returning without NextTimer ends the chain for good while the monitor is stopping.
    if (Stopping())
        return;
    // Modules are included here, unlike in the polling passes, so their counters start from a
    // cleared state as well.
    ForEachCountedLink(true, [](KLink& link) { link.ClearErrorCounters(); });
    static_cast<KLinkMonitor*>(data)->NextTimer();
}

void KLinkMonitor::PollingCountersCallback(void* data) {
    if (Stopping())
        return;
    // A module gets the check interval with its link configuration and
    // reports by itself.
    ForEachCountedLink(false, [](KLink& link) { link.AskForErrorCounters(false); });
    // Armed after the links have been visited, so the interval counts from the end of a pass.
    static_cast<KLinkMonitor*>(data)->NextTimer();
}

// ---- Counter analysis -----------------------------------------------------------

void KLinkMonitor::AnalyzeNewCounters(KLink& link, const uint16_t* counters) {
    if (Stopping() || !HasErrorCounters(link.GetSignaling()))
        return;
    // Comes before the interval check on purpose of order: the clock reference is checked for each
    // report, even when counter checking is switched off.
    link.GetDevice().CheckClockReference();
    if (SystemValues()->ErrorCounterCheckInterval == 0)
        return;
    ReportChangedCounters(link, counters);
    CheckEBits(link, counters);
}

void KLinkMonitor::ReportChangedCounters(KLink& link, const uint16_t* counters) {
    const auto values = SystemValues();
    bool reported = false;
    // One changed counter outside IgnoredCounters is enough to report. Changes in ignored counters
    // alone produce neither an event nor a log line.
    for (unsigned i = 0; i < KLink::ErrorCounterCount && !reported; ++i)
        reported = counters[i] != link.GetErrorCounter(i) && !values->IgnoredCounters.test(i);
    if (!reported)
        return;
    CreateAndEnqueueEvent(KLink::EvLinkStatus, &link, 0, nullptr, 0);
    KLogBuilder line(logger, klNotice);
    LinkPrefix(line, link.GetSerial(), TranslateLinkIndex(link));
    line.Log("ErrorCounters(");
    const char* separator = "";
    // Once a report is due, each changed counter is listed, ignored ones too. If counter 3 went
    // from 10 to 12 and counter 5 from 0 to 1, the line reads "ErrorCounters(3:10-12, 5:0-1)".
    for (unsigned i = 0; i < KLink::ErrorCounterCount; ++i) {
        if (counters[i] == link.GetErrorCounter(i))
            continue;
        line.Log("%s%u:%u-%u", separator, i, link.GetErrorCounter(i),
                 static_cast<unsigned>(counters[i]));
        separator = ", ";
    }
    line.Log(")");
    LogInternalE1HILink(link, line);
}

void KLinkMonitor::CheckEBits(KLink& link, const uint16_t* counters) {
    const uint32_t previous = link.GetErrorCounter(KLink::EBitCounter);
    const uint32_t current = counters[KLink::EBitCounter];
    // A retry needs a changed, nonzero E-bit count and CRC-4 switched on. A count that has just
    // been cleared to 0 is therefore no reason to retry.
    if (current == previous || current == 0 || !link.Crc4Enabled())
        return;
    const uint32_t now = KHostSystem::GetTick();
    // Unsigned subtraction gives the right distance even when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 it is 32. Retries on a link are thus more than Crc4RetryMs apart.
    if (now - link.GetLastCrcTick() <= Crc4RetryMs)
        return;
    link.SetLastCrcTick(now);
    KLogBuilder line(logger, klNotice);
    LinkPrefix(line, link.GetSerial(), TranslateLinkIndex(link));
    // The signed cast shows a falling count as negative: from 20 to 5 it logs -15.
    line.Log("Wrong E-Bits variation (%d), retrying CRC-4 Synchronization!",
             static_cast<int>(current - previous));
    LogInternalE1HILink(link, line);
    // Switching CRC-4 off and on again restarts multiframe alignment
    // (G.706 4.2).
    link.GetTransport().ConfigureCRC4(link.GetIndex(), !link.Crc4Enabled());
    // The guard above let only links with CRC-4 on through, so the two calls send off and then on.
    // In the opposite order the line would be left without CRC-4.
    link.GetTransport().ConfigureCRC4(link.GetIndex(), link.Crc4Enabled());
}

// ---- Link log lines -------------------------------------------------------------

uint32_t KLinkMonitor::TranslateLinkIndex(const KLink& link) {
    return link.GetNumber();
}

// Appends to the end of the line, so callers use it after their own text.
void KLinkMonitor::LogInternalE1HILink(const KLink& link, KLogBuilder& line) {
    if (link.HasTwoReceiveSides())
        line.Log(" (rx%d)", link.GetReceiveSide());
}

void KLinkMonitor::LinkAlarmMessage(uint32_t status, KLogBuilder& line) {
    line.Log("%s", GetE1StatusMessage(status));
}

void KLinkMonitor::LinkLine(const KLink& link, const char* text) {
    KLogBuilder line(logger, klNotice);
    LinkPrefix(line, link.GetSerial(), TranslateLinkIndex(link));
    line.Log("%s", text);
    LogInternalE1HILink(link, line);
}

void KLinkMonitor::AddLine(int device, const char* text) {
    logger.LogDev(klInfo, device, "%s", text);
}

void KLinkMonitor::AddLine(int device, int link, const char* text) {
    logger.LogLink(klInfo, device, link, "%s", text);
}

void KLinkMonitor::LinkConfigured(KLink& link) {
    const rozozi::kstring text =
        rozozi::fstring("Link configured( sync=%s, crc4=%s )", YesNo(link.ReceivesClock()),
                        YesNo(link.Crc4Enabled()));
    LinkLine(link, text.c_str());
    // Starts the wait for the E-bit retry afresh, so none is made within Crc4RetryMs after a
    // configuration.
    link.SetLastCrcTick(KHostSystem::GetTick());
}

void KLinkMonitor::LinkAlarm(KLink& link, KE1Status status) {
    LinkLine(link, GetE1StatusMessage(status));
}

// Works from the raw event without a link object: byte 1 is printed as the link number
// untranslated, byte 2 is looked up as the status, and no receive side is added. The event must
// hold at least three bytes.
void KLinkMonitor::LinkAlarm(int device, const unsigned char* event) {
    KLogBuilder line(logger, klNotice);
    LinkPrefix(line, device, event[1]);
    LinkAlarmMessage(event[2], line);
}

namespace {

// With the number in front, index 5 of a recording device shows as "2-rx1" in the API log; other
// links show the number alone.
rozozi::kstring SideSuffix(const KLink& link) {
    return link.HasTwoReceiveSides() ? rozozi::fstring("-rx%d", link.GetReceiveSide())
                                     : rozozi::kstring();
}

}  // namespace

void KLinkMonitor::PhysicalLinkDown(KLink& link, const unsigned char*) {
    // The change goes to two logs: a notice in the link log and a warning in the API log. The up
    // message below uses the info level there.
    LinkLine(link, "Physical link is down");
    LinkApiLog().LogDev(klWarning, link.GetSerial(), "Link is Down ( %u%s ) ",
                        TranslateLinkIndex(link), SideSuffix(link).c_str());
}

void KLinkMonitor::PhysicalLinkUp(KLink& link, const unsigned char*) {
    LinkLine(link, "Physical link is up");
    LinkApiLog().LogDev(klInfo, link.GetSerial(), "Link is Up ( %u%s ) ", TranslateLinkIndex(link),
                        SideSuffix(link).c_str());
}

// Gives null when there is no API monitor, so callers have to test the result before using it.
KLinkMonitor* ProcessLinkMonitor() {
    return Monitor ? &Monitor->LinkMonitor() : nullptr;
}
