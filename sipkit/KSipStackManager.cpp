// Stack management (entity 122): carries the application's configuration
// requests to their entities and their confirms back, and keeps the
// application's report routing.
#include <map>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipEntities.h"

namespace sipkit {
namespace {

// The sender alone decides the direction: a message from the application is a request or its own
// confirm, one from elsewhere a confirm to pass on. No request is remembered, as each confirm
// tells by its sender which entity was configured.
class KSipStackManager : public KSipEntity {
public:
    void Receive(KMsgPtr msg) override {
        if (msg->from == kEntityApplication)
            FromApplication(std::move(msg));
        else
            FromEntity(std::move(msg));
    }

private:
    static bool Configurable(uint8_t entity) {
        return entity == kEntityIp || entity == kEntityIpUdp || entity == kEntitySip ||
               entity == kEntitySsc || entity == kEntitySsl || entity == kEntityWebSocket;
    }

    void FromApplication(KMsgPtr msg) {
        switch (msg->code) {
        case SM_SET_CONFIG_RQ:
        case SM_RESET_CONFIG_RQ: {
            // The first inline byte names the entity to configure; without inline data the target
            // reads as 0.
            const uint8_t target = msg->inline_size ? msg->inline_data[0] : 0;
            if (!Configurable(target)) {
                Log(klNotice, "SM: configuration for entity %d refused: no such entity in the stack",
                    target);
                const uint8_t answer = msg->code == SM_SET_CONFIG_RQ ? SM_SET_CONFIG_CO
                                                                      : SM_RESET_CONFIG_CO;
                ForwardConfirm(std::move(msg), answer, target, kResultFailed, 3, 0);
                return;
            }
            // With stack management as its sender, the request draws the entity's confirm back
            // here, to FromEntity, which adds the entity's id for the application.
            msg->from = kEntitySm;
            msg->to = target;
            // Released, as o_send_message frees the message itself when it cannot queue it.
            o_send_message(msg.release());
            return;
        }
        // Answers the SM_SET_CONFIG_RQ that netbricks_init sends once the servers run.
        case SM_SET_CONFIG_CO:
            Log(klTrace, "SM: application configured (result=%d)",
                msg->inline_size ? msg->inline_data[0] : -1);
            return;
        case SM_REPORT_ROUTING_RQ:
            // Byte 3 is the key and byte 2 the code: 0, 0, 5, 122 stores code 5 for entity 122. A
            // shorter request changes nothing.
            if (msg->inline_size >= 4)
                reportRouting[msg->inline_data[3]] = msg->inline_data[2];
            return;
        default:
            Log(klNotice, "SM: unhandled code from application (%d)", msg->code);
        }
    }

    void FromEntity(KMsgPtr msg) {
        if (msg->code == SM_SET_CONFIG_CO || msg->code == SM_RESET_CONFIG_CO) {
            // A confirm without a payload counts as failed; a missing cause or diagnostic reads as
            // 0.
            const std::vector<uint8_t> payload = ReadPayload(msg.get());
            const uint8_t result = payload.size() > 0 ? payload[0] : kResultFailed;
            const uint8_t cause = payload.size() > 1 ? payload[1] : 0;
            const uint8_t diagnostic = payload.size() > 2 ? payload[2] : 0;
            // Read before the move, as ForwardConfirm overwrites the sender and the code.
            const uint8_t entity = msg->from;
            const uint8_t code = msg->code;
            ForwardConfirm(std::move(msg), code, entity, result, cause, diagnostic);
            return;
        }
        Log(klNotice, "SM: unhandled code from entity %d (%d)", msg->from, msg->code);
    }

    // The confirm for the application: result, cause, diagnostic and the
    // entity that was configured.
    static void ForwardConfirm(KMsgPtr msg, uint8_t code, uint8_t entity, uint8_t result,
                               uint8_t cause, uint8_t diagnostic) {
        // The received message itself becomes the confirm, so a refusal needs no new message: its
        // payload is then kResultFailed, 3, 0 and the refused id.
        message* out = msg.release();
        out->from = kEntitySm;
        out->to = kEntityApplication;
        out->code = code;
        out->to_free = 1;
        const uint8_t bytes[4] = {result, cause, diagnostic, entity};
        SetPayload(out, bytes, 4);
        o_send_message(out);
    }

    std::map<uint8_t, uint8_t> reportRouting;  // entity -> report code
};

}  // namespace

std::unique_ptr<KSipEntity> CreateStackManager() { return std::make_unique<KSipStackManager>(); }

}  // namespace sipkit
