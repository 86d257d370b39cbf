// Received ISUP messages, from level 3 (CIC, type, parameters) or as the bare
// body of a SIP-I part: decoded by their type's layout, or as an
// unrecognised message. A body that decodes well formed encodes into octets
// that decode and encode to the same octets again.

#include <cstdlib>
#include <span>

#include "FuzzInput.h"
#include "ROzozi/KBaseException.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

// The message of the type the cursor carries; false when it is refused.
bool DecodeInto(std::unique_ptr<ISUPMessage>& message, RxProtocolMsg& rx) {
    const uint8_t type = rx.MessageType();
    message = std::make_unique<ISUPMessage>(static_cast<SS7Message>(type));
    return ISUPMessage::IsValid(type) ? message->Decode(rx) : message->DecodeUnrecognizedMsg(rx);
}

std::vector<uint8_t> EncodeBody(const ISUPMessage& message) {
    TxProtocolMsg tx;
    message.Encode(tx);
    std::span<const uint8_t> sif = tx.Sif();
    return std::vector<uint8_t>(sif.begin(), sif.end());
}

void CheckRoundTrip(const ISUPMessage& message) {
    if (!ISUPMessage::IsValid(static_cast<uint32_t>(message.GetType()))) return;
    std::vector<uint8_t> first;
    try {
        first = EncodeBody(message);
    } catch (const KBaseException&) {
        return;  // a record the encoder cannot write (too long, ...)
    }
    RxProtocolMsg again = RxProtocolMsg::FromBody(first);
    std::unique_ptr<ISUPMessage> decoded;
    if (!DecodeInto(decoded, again)) abort();
    if (EncodeBody(*decoded) != first) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::vector<uint8_t> octets = input.Rest();
    try {
        const bool network = mode & 1;
        RxProtocolMsg rx =
            network ? RxProtocolMsg({ISUPPointCode::FromValue(1), ISUPPointCode::FromValue(2), 0},
                                    octets)
                    : RxProtocolMsg::FromBody(octets);
        std::unique_ptr<ISUPMessage> message;
        if (network) rx.Cic();
        if (DecodeInto(message, rx) && !network) CheckRoundTrip(*message);
    } catch (const KBaseException&) {
        // a read outside the message
    }
    return 0;
}
