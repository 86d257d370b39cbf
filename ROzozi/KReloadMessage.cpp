#include "ROzozi/KReloadMessage.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

#include "ROzozi/KBaseException.h"

KLogFilter& KReloadMessage::GetLogFilter() {
    if (type != ktLogging)
        throw KTemplateException<KReloadMessage::KType>("%s: Invalid type here.", "GetLogFilter");
    if (!filter) filter = std::make_unique<KLogFilter>();
    return *filter;
}

void KReloadMessage::Serialize(rozozi::KSerializer& s) {
    s.Field(type);
    if (type == ktLogging) GetLogFilter().Serialize(s);
}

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
