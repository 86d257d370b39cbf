#pragma once
// What the log server sends to every connected process: a configuration
// reload, or a logging reload carrying the new log filter.

#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/kstring.h"

class KReloadMessage : public rozozi::KSerializable {
public:
    enum KType : uint32_t { ktConfiguration = 1, ktLogging = 2 };

    KReloadMessage() = default;
    explicit KReloadMessage(uint32_t t) : type(t) {}

    uint32_t GetType() const { return type; }
    // The filter of a logging reload; throws for any other type.
    KLogFilter& GetLogFilter();
    // Wire form: u32 type, then the filter's wire form for a logging reload.
    void Serialize(rozozi::KSerializer& s) override;

private:
    uint32_t type = 0;
    std::unique_ptr<KLogFilter> filter;
};

const char* GetStringKReloadMessageType(uint32_t type);
