#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/Interface/KHDLCRouter.h"

namespace {

class KRecordingManager : public KHDLCManager {
public:
    explicit KRecordingManager(std::vector<std::string>& log) : log(log) {}
    void LinkActivateInd(KDevice*, int) override {}
    void LinkDeactivateInd(KDevice*, int) override {}
    int LinkActivateRequest(KDevice*, uint8_t) override { return 0; }
    void DataConf(KDevice*, uint8_t* e) override { log.push_back("conf " + std::to_string(e[1])); }
    void DataInd(KDevice*, uint8_t* e) override { log.push_back("ind " + std::to_string(e[1])); }
    void ErrorInd(KDevice*, uint8_t* e) override { log.push_back("error " + std::to_string(e[1])); }
    std::vector<std::string>& log;
};

TEST(KHDLCManager, BoardEventsReachTheInstalledManager) {
    uint8_t event[] = {0xE6, 3, 0};
    auto* device = reinterpret_cast<KDevice*>(&event);  // only passed through
    // Nothing installed: the first use installs the library's own router.
    KHDLCManager::Install(nullptr);
    EXPECT_NE(dynamic_cast<KHDLCRouter*>(&KHDLCManager::Instance()), nullptr);

    std::vector<std::string> log;
    KHDLCManager::Install(std::make_unique<KRecordingManager>(log));
    KHDLCManager::EvtDataConf(device, event, nullptr);
    event[1] = 4;
    KHDLCManager::EvtDataInd(device, event, nullptr);
    KHDLCManager::EvtErrorInd(device, event, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"conf 3", "ind 4", "error 4"}));
    EXPECT_THROW(KHDLCManager::EvtDataInd(device, nullptr, nullptr), KBaseException);
    KHDLCManager::Install(nullptr);
}

}  // namespace
