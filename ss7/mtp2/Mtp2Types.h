#pragma once
// Level-2 timers, status indications and the payload of one signal unit.

#include <cstdint>
#include <cstring>
#include <memory>

enum tagmtp2_timer { T1 = 0, T2, T3, T4, T5, T6, T7, Pe, Pn, mtp2_timer_count };

enum tagLSSU_StatusIndication { SIO = 0, SIN, SIE, SIOS, SIPO, SIB };

const char* GetStringmtp2_timer(int timer);
const char* GetStringLSSU_StatusIndication(int status);

// The payload of a signal unit (status field, or SIO + SIF, or nothing);
// the three header octets are not part of it. Owns its bytes.
class mtp2_su {
public:
    mtp2_su() = default;
    mtp2_su(const uint8_t* bytes, unsigned length) { Assign(bytes, length); }
    mtp2_su(const mtp2_su& other) { Assign(other.data(), other.size()); }
    mtp2_su& operator=(const mtp2_su& other) {
        if (this != &other)
            Assign(other.data(), other.size());
        return *this;
    }
    mtp2_su(mtp2_su&&) noexcept = default;
    mtp2_su& operator=(mtp2_su&&) noexcept = default;

    void Assign(const uint8_t* bytes, unsigned length) {
        buffer.reset(length ? new uint8_t[length] : nullptr);
        count = length;
        if (length)
            memcpy(buffer.get(), bytes, length);
    }
    void Clear() {
        buffer.reset();
        count = 0;
    }
    const uint8_t* data() const { return buffer.get(); }
    unsigned size() const { return count; }
    bool empty() const { return count == 0; }

private:
    std::unique_ptr<uint8_t[]> buffer;
    unsigned count = 0;
};

// Q.703: the service information octet and SIF together never exceed 273
// octets, which keeps every unit inside the 512-octet send buffer.
constexpr unsigned kMaxMsuPayload = 273;
constexpr unsigned kSignalUnitBuffer = 512;
constexpr unsigned kHeaderOctets = 3;
