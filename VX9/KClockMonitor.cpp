#include "VX9/KClockMonitor.h"

#include <atomic>

#include "ROzozi/KLogBuilder.h"

namespace {

constexpr unsigned char kPllChange = 0xE4;
constexpr unsigned char kAlarm = 0xE3;
constexpr unsigned char kCtbusState = 0xFE;
constexpr unsigned char kSwitchMissing = 0xFF;

// The CLOCK-A warning is written once per process.
std::atomic<bool> ctbusWarned{false};

void DevicePrefix(KLogBuilder& line, int device) { line.Log("|D%0*d| ", KLogger::LOG_DEVICE_WIDTH, device); }

}  // namespace

KClockMonitor::KClockMonitor()
    : pll(klsSystem, -1, "PLL", "link", 16, false),
      ctbus(klsSystem, -1, "CTBus", "link", 16, false),
      hardware(klsSystem, -1, "HRD", "link", 16, false) {}

void KClockMonitor::LogEvent(int device, const unsigned char* event) {
    if (event[0] == kPllChange) {
        LogPllMessage(device, event);
    } else if (event[0] == kAlarm) {
        if (event[1] < 8) {
            if (linkAlarm) linkAlarm(device, event);
        } else if (event[1] == kCtbusState) {
            LogCTbusMessage(device, event);
            LogCTbusWarning(device, event);
        } else {
            KLogBuilder line(hardware, klNotice);
            DevicePrefix(line, device);
            line.Log("Hardware error dev: %02X -> erro: %d", event[1], event[2]);
        }
    }
}

void KClockMonitor::LogPllMessage(int device, const unsigned char* event) {
    KLogBuilder line(pll, klNotice);
    DevicePrefix(line, device);
    line.Log("   [E4%02X  ] - M.PLL state: ", event[1]);
    switch (event[1]) {
        case 0: line.Log("Free Run"); break;
        case 1: line.Log("Holdover"); break;
        case 7: line.Log("CT_NETREF"); break;
        case 8: case 9: line.Log("Link %d", event[1] - 8); break;
        default: break;
    }
}

void KClockMonitor::LogCTbusMessage(int device, const unsigned char* event) {
    const unsigned char alarms = event[2];
    KLogBuilder line(ctbus, klNotice);
    DevicePrefix(line, device);
    line.Log("   [E3%02X%02X] - ", kCtbusState, alarms);
    if (alarms == 0) {
        line.Log("CTbus state: no alarms");
    } else if (alarms == kSwitchMissing) {
        line.Log("Switch is not present or with problems");
    } else {
        auto show = [alarms](int bit, const char* name, const char* blank) { return alarms & (1 << bit) ? name : blank; };
        line.Log("CTbus state: alarms {%s,%s,%s,%s,%s}", show(0, "CT_A", "    "), show(1, "CT_B", "    "),
                 show(2, "SCbus", "     "), show(3, "MVIP", "    "), show(4, "M.PLL", "     "));
    }
}

void KClockMonitor::LogCTbusWarning(int device, const unsigned char* event) {
    const unsigned char alarms = event[2];
    if (!(alarms & 1) || alarms == kSwitchMissing || ctbusWarned.load()) return;
    ctbus.Warning("Abnormal ctbus alarm detected on CLOCK-A line [device %d]", device);
    ctbusWarned.store(true);
}

void KClockMonitor::LogClockRef(int device, KE1ClockReference reference) {
    static const char* const texts[8] = {
        "   [      ] - board reference: Free Run",
        "   [      ] - board reference: Holdover",
        "   [      ] - board reference: Line sync - Link 0",
        "   [      ] - board reference: Line sync - Link 1",
        "   [      ] - board reference: Bus sync - CT_NETREF",
        "   [      ] - board reference: Bus sync - Clock A",
        "   [      ] - board reference: Bus sync - Clock B",
        "   [      ] - board reference: Unknow",
    };
    KLogBuilder line(pll, klNotice);
    DevicePrefix(line, device);
    int r = static_cast<int>(reference);
    if (r >= 0 && r < 8) line.Log("%s", texts[r]);
}
