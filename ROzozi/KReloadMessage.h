#pragma once
// What the log server sends to every connected process: a configuration
// reload, or a logging reload carrying the new log filter.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

class KReloadMessage : public rozozi::KSerializable {
public:
    enum KType : uint32_t { ktConfiguration = 1, ktLogging = 2 };

    KReloadMessage() = default;
    explicit KReloadMessage(uint32_t t) : type(t) {}

    uint32_t GetType() const { return type; }
    void Serialize(rozozi::KSerializer& s) override;

private:
    uint32_t type = 0;
};

const char* GetStringKReloadMessageType(uint32_t type);
