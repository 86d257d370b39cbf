#include "ROzozi/KReloadMessage.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

void KReloadMessage::Serialize(rozozi::KSerializer& s) { s.Field(type); }

const char* GetStringKReloadMessageType(uint32_t type) {
    switch (type) {
        case KReloadMessage::ktConfiguration:
            return "ktConfiguration";
        case KReloadMessage::ktLogging:
            return "ktLogging";
        default:
            return "UNKOWN";
    }
}
