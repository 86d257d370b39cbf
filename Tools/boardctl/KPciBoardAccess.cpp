#include "Tools/boardctl/KPciBoardAccess.h"

#include "ROzozi/KLogger.h"

namespace boardctl {

namespace {

class KMissingPciAccess : public KPciBoardAccess {
public:
    int DeviceFind(Key&, uint8_t) override {
        static KLogger logger(klsSystem, -1, "BOARDCTL", "boardctl");
        logger.Warning("PCI boards not scanned: this build has no PLX access layer");
        return kNoDriver;
    }
    int DeviceOpen(const Key&, int&) override { return kNoDriver; }
    int ChipTypeGet(int, uint16_t&) override { return kNoDriver; }
    int EepromReadByOffset(int, uint16_t, uint32_t&) override { return kNoDriver; }
};

}  // namespace

std::unique_ptr<KPciBoardAccess> NewPciBoardAccess() {
    return std::make_unique<KMissingPciAccess>();
}

}  // namespace boardctl
