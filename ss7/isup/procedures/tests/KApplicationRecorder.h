#pragma once
// Records what ISUP delivers to the application side (operations 27 and
// 28) with
// the thread it came on; everything else goes to the event handler that was
// registered before (the stand-in physical side of a looped stack). It
// installs no clock, so a test on the wall clock may use it too.

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ss7/SS7.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

namespace isuptest {

// One delivery to the application side.
struct Delivered {
    uint32_t operation = 0;
    uint32_t object = 0;
    SS7Message type{};
    std::optional<uint8_t> range;
    std::vector<uint8_t> status;  // range + 1 entries
    std::thread::id thread;
    std::string called;  // the called party number's digits
    size_t parameters = 0;
    std::optional<uint8_t> typeIndicator;  // of a CGB or CGU
    std::vector<uint8_t> data;             // the status bytes of operation 28
    std::vector<uint8_t> userToUser;       // user-to-user information
    std::vector<uint8_t> accessTransport;
};

class KApplicationRecorder {
public:
    KApplicationRecorder() {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Handler);
    }
    ~KApplicationRecorder() {
        SS7::RegisterEventHandler(previous);
        Current() = nullptr;
    }
    std::vector<Delivered> Taken() {
        std::lock_guard<std::mutex> hold(mutex);
        return delivered;
    }

private:
    static KApplicationRecorder*& Current() {
        static KApplicationRecorder* current = nullptr;
        return current;
    }
    static int Handler(SS7_DATA& data) {
        KApplicationRecorder* self = Current();
        if (!self)
            return 1;
        // What is not for the application side goes to the handler that was
        // there before (the stand-in physical side of a looped stack).
        if (data.destination == SS7_MODULE_APPLICATION && data.operation == SS7OP_CHANNEL_STATUS) {
            const auto* bytes = static_cast<const uint8_t*>(data.data);
            Delivered d;
            d.operation = data.operation;
            d.object = data.object;
            d.type = SS7Message(0xFF);
            d.thread = std::this_thread::get_id();
            d.data.assign(bytes, bytes + data.length);
            std::lock_guard<std::mutex> hold(self->mutex);
            self->delivered.push_back(std::move(d));
            return 0;
        }
        if (data.destination != SS7_MODULE_APPLICATION || data.operation != SS7OP_ISUP_MESSAGE)
            return self->previous ? self->previous(data) : 1;
        const auto* message = static_cast<const ISUPMessage*>(data.data);
        Delivered d;
        d.operation = data.operation;
        d.object = data.object;
        d.type = message->GetType();
        d.thread = std::this_thread::get_id();
        d.parameters = message->Parameters().size();
        if (const auto* range = message->Get<ISUPRangeAndStatus>()) {
            d.range = range->range;
            d.status.assign(range->status.begin(), range->status.begin() + range->range + 1);
        }
        if (const auto* indicator = message->Get<ISUPCircuitGroupSupervisionMsgTypeInd>())
            d.typeIndicator = indicator->typeIndicator;
        if (const auto* called = message->Get<ISUPCalledPartyNumber>())
            d.called = called->digits;
        if (const auto* uui = message->Get<ISUPUserToUserInf>())
            d.userToUser = uui->content;
        if (const auto* at = message->Get<ISUPAccessTransport>())
            d.accessTransport = at->content;
        std::lock_guard<std::mutex> hold(self->mutex);
        self->delivered.push_back(std::move(d));
        return 0;
    }
    std::mutex mutex;
    std::vector<Delivered> delivered;
    SS7::EventHandler previous = nullptr;
};

}  // namespace isuptest
