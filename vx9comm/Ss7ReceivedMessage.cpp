#include "vx9comm/Ss7ReceivedMessage.h"

#include "vx9comm/KProtocol.h"

namespace vx9comm {

unsigned int Ss7ReceivedMessage::GetFixedSize(unsigned int code, int size) {
    return code == kacSs7ReceivedMessage && size > 0 ? unsigned(size) : 0;
}

void Ss7ReceivedMessage::Serialize(rozozi::KSerializer& s) {
    s.Field(serviceIndicator);
    message.Serialize(s);
}

}  // namespace vx9comm
