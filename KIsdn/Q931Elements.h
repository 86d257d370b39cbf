#pragma once
// The holders of the information elements that indications and requests
// point to, filled and read by the Q.931 codecs. A request owns the holders
// it points to; an indication's holders belong to the stack.

#include <cstdint>
#include <vector>

// Deletes a chain of linked holders one by one, so that a long chain does not
// recurse.
template <typename Holder>
void DeleteChain(Holder*& first) {
    while (Holder* holder = first) {
        first = holder->next;
        holder->next = nullptr;
        delete holder;
    }
}

class Q931CallingPartyNumber {
public:
    virtual ~Q931CallingPartyNumber() = default;
    char digits[22] = {};      // NUL-terminated, at most 21 digits
    uint8_t typeAndPlan = 0;   // octet 3 without its extension bit
    int8_t presentation = -1;  // 0 to 3, -1 when absent
    int8_t screening = -1;     // 0 to 3, -1 when absent
};

struct Q931CalledPartyNumber {
    char digits[22] = {};
    uint8_t typeAndPlan = 0;
};

class Q931CallingPartySubaddress {
public:
    virtual ~Q931CallingPartySubaddress() = default;
    uint8_t type = 0;     // type of subaddress, 0 to 7
    uint8_t oddEven = 0;  // 0 or 1
    int32_t length = 0;
    uint8_t information[20] = {};
};

struct Q931UserUser {
    uint8_t protocolDiscriminator = 0;
    int32_t length = 0;
    uint8_t information[256] = {};
};

struct Q931Display {
    uint8_t length = 0;  // at most 82
    char characters[82] = {};
};

// The octets that follow the protocol-profile octet of a facility element.
struct Q931Facility {
    int32_t length = 0;
    uint8_t octets[256] = {};
};

struct Q931ChannelId {
    enum Kind : uint8_t { OneChannel = 0, SlotMap = 1, ChannelList = 2 };
    static constexpr uint8_t AnyChannel = 0;
    static constexpr uint8_t NoChannel = 255;

    uint8_t kind = OneChannel;
    uint8_t channel = NoChannel;
    std::vector<uint8_t> channels;
    uint8_t exclusive = 0;  // 1 exclusive, 0 preferred
    uint8_t nai = 0;        // used when encoding
};

// A progress indicator and the ones that follow it; destroying the first
// destroys the chain.
struct Q931ProgInd {
    Q931ProgInd() = default;
    explicit Q931ProgInd(uint8_t d) : description(d) {}
    ~Q931ProgInd() { DeleteChain(next); }
    Q931ProgInd(const Q931ProgInd&) = delete;
    Q931ProgInd& operator=(const Q931ProgInd&) = delete;

    uint8_t description = 0;  // 0 to 127
    Q931ProgInd* next = nullptr;
};

// Cause values above 127 never come from the line: the stack gives them in
// release indications for local reasons.
enum Q931LocalCause : uint8_t {
    kCauseTimerExpired = 129,
    kCauseUnknownCallId = 130,
    kCauseLinkReconfigured = 132,
    kCauseRestarted = 133,
};

// A cause and the ones that follow it; destroying the first destroys the
// chain.
struct Q931Cause {
    Q931Cause() = default;
    explicit Q931Cause(uint8_t v) : value(v) {}
    ~Q931Cause() { DeleteChain(next); }
    Q931Cause(const Q931Cause&) = delete;
    Q931Cause& operator=(const Q931Cause&) = delete;

    uint8_t value = 0;
    Q931Cause* next = nullptr;
};
