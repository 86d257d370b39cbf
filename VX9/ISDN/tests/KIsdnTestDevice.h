#pragma once
// A device of two E1 links (link 0 user side, link 1 network side), one
// channel group each, on a transport of the test's choice.

#include <functional>
#include <memory>
#include <vector>

#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/Links/KLink.h"

namespace isdntest {

class KTwoLinkDevice : public e1test::KE1LineDevice {
public:
    KTwoLinkDevice(e1test::KRecordingTransport& transport, uint32_t serialNumber,
                   KEventQueue::Delivery delivery, uint32_t deviceType = 2)
        : KE1LineDevice(transport, serialNumber, std::move(delivery)) {
        type = deviceType;
        for (uint32_t l = 0; l < 2; ++l)
            links.push_back(std::make_unique<KLink>(*this, l, transport));
    }
    int GetLinkCount() const override { return static_cast<int>(links.size()); }
    KLink* GetLink(uint32_t link) override { return links.at(link).get(); }
    KSignaling GetLinkSignaling(int link) override {
        return link == 0 ? ksigISDNUser : ksigISDNNetwork;
    }
    bool IsActive() const override { return true; }
    // The mixer rows are served by the mixer of a board, which this device
    // has not: a test may take CM_MIXER itself.
    int SendCommand(VX9_COMMAND* command) override {
        if (command->Code == 96 && mixerCommands)
            return mixerCommands(command);
        return KE1LineDevice::SendCommand(command);
    }
    std::function<int(VX9_COMMAND*)> mixerCommands;

private:
    std::vector<std::unique_ptr<KLink>> links;
};

}  // namespace isdntest
