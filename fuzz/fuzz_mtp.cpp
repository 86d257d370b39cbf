// The SS7 stack's levels 2 and 3 fed by one input through SS7::SendCommand,
// as the physical side feeds them: signal units (raw, or MSUs built around a
// level-3 payload of the input so that the test, maintenance and management
// decoders are reached) to an ordinary link "a" and to a passive
// (monitoring) link "m", the physical side's primitives, the application's
// messages, and the expiry of any pending timer. Timers are fired by hand,
// and the links start no transmission thread: their passes (the first one
// at once, as a thread makes it, then as the input says) run in this thread
// with every other step, so that an input runs alike each time and leaves
// nothing running behind it.
// The first byte chooses whether link a is first brought in service by the
// usual alignment (SIOS, SIN, SIN, T4, FISU); each later step is one
// operation byte and its operands.
// Invariants: a passive link puts nothing on the line; every unit link a
// transmits has a length indicator that matches its length (min(length-3,
// 63)); once the stack is finalised no timer of it is left armed. Anything
// else is a sanitizer report.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/tests/KTestClock.h"
#include "ss7/SS7.h"
#include "ss7/mtp2/MTP2.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace {

using ss7test::Bytes;

constexpr unsigned kLinkA = 0;
constexpr unsigned kLinkM = 1;
constexpr unsigned kMaxSteps = 96;

const char* kConfiguration = R"(
Mtp2:
  - a: {Device: 1, Link: 0}
  - m: {Device: 1, Link: 1, Passive: true}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
  - C: [3, 3, 3]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    - LSM: {Origin: A, Adjacent: B, Links: [{LM: {Mtp2: m, Slc: 0}}]}
  Routes:
    - toB: {PointCode: B, LinkSets: [LS1]}
)";

[[noreturn]] void Fail(const char* why, const Bytes& unit = {}) {
    fprintf(stderr, "fuzz_mtp: %s", why);
    for (uint8_t b : unit)
        fprintf(stderr, " %02X", b);
    fprintf(stderr, "\n");
    abort();
}

// What the stack hands to the physical side, checked as it is sent.
int Transmitted(SS7_DATA& data) {
    if (data.operation != SS7OP_TRANSMIT_SU)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data.data);
    const Bytes unit(bytes, bytes + data.length);
    if (data.object == kLinkM)
        Fail("the passive link transmitted", unit);
    if (unit.size() < 3)
        Fail("a unit shorter than its header", unit);
    const size_t li = unit.size() - 3 >= 63 ? 63 : unit.size() - 3;
    if ((unit[2] & 0x3F) != li)
        Fail("a unit whose length indicator is not its length", unit);
    return 0;
}

// Every octet handed up is read, so that a payload reaching past its buffer
// is a report.
unsigned Touch(const uint8_t* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}
volatile unsigned gSink;

class KIsupSink : public KIsupEntry {
public:
    void ReceiveMessage(SS7_DATA& data) override {
        auto* msg = static_cast<MTP3Msg*>(data.data);
        gSink = Touch(msg->Payload().data(), msg->Payload().size());
    }
    void ReceivePrimitive(SS7_DATA& data) override {
        gSink = unsigned(ToString(*static_cast<KPointCode*>(data.data)).size());
    }
};

int ReceivedByApplication(unsigned char si, const unsigned char* message, unsigned length) {
    gSink = si + Touch(message, length);
    return 0;
}

struct Stack {
    KTestClock clock;
    // Installed for the process's life: the stack's timers expire only when
    // the input says so.
    ss7test::KManualTimers timers;
    std::unique_ptr<config::Kss7> section = ss7test::Section(kConfiguration);
    KIsupSink isup;
    SS7 stack;
    uint8_t fsn[2] = {127, 127};  // the far end's last FSN on each link

    Stack() {
        MTP2::SetOwnTransmissionThreads(false);
        SS7::RegisterEventHandler(&Transmitted);
        MTP3::RegisterReceivedMessageCallback(&ReceivedByApplication);
        stack.SetIsupEntry(&isup);
    }
};

Stack& TheStack() {
    static Stack* stack = new Stack;
    return *stack;
}

int Send(Stack& s, uint32_t operation, unsigned object, void* data = nullptr, unsigned length = 0) {
    SS7_DATA primitive;
    primitive.operation = operation;
    primitive.source = SS7_MODULE_PHYSICAL;
    primitive.destination = SS7_MODULE_MTP2;
    primitive.object = object;
    primitive.data = data;
    primitive.length = length;
    try {
        return s.stack.SendCommand(primitive);
    } catch (...) {
        // A refusal raised by the stack is its answer to bad input.
        return -1;
    }
}

void Deliver(Stack& s, unsigned object, const Bytes& unit) {
    Send(s, SS7OP_SIGNAL_UNIT, object, ss7test::Handover(unit), unsigned(unit.size()));
}

const KPointCode& PointCode(uint8_t pick) {
    static const KPointCode codes[] = {{"A", 1, 2, 3}, {"B", 2, 100, 5}, {"C", 3, 3, 3}};
    return codes[pick % 3];
}

// SIO, routing label and SIF: the heading and the rest come from the input.
Bytes Level3Payload(fuzz::FuzzInput& input) {
    static const uint8_t kIndicators[] = {0, 1, 2, 3, 5, 9};
    const uint8_t pick = input.Byte();
    const uint8_t sio = uint8_t((pick & 0xC0) | kIndicators[(pick & 0x3F) % 6]);
    const uint8_t points = input.Byte();
    Bytes payload{sio, 0, 0, 0, 0};
    MTP3RoutingLabel(PointCode(points), PointCode(points >> 2), input.Byte() & 0x0F)
        .Encode(payload.data() + 1);
    const Bytes sif = input.Bytes(input.Byte() % 40);
    payload.insert(payload.end(), sif.begin(), sif.end());
    // A test message with the test pattern half of the time.
    if ((sio & 0x0F) == 1 && (points & 0x80)) {
        payload.insert(payload.end(), MTP3::kTestPattern,
                       MTP3::kTestPattern + MTP3::kTestPatternOctets);
    }
    return payload;
}

void Step(Stack& s, fuzz::FuzzInput& input) {
    const uint8_t op = input.Byte();
    const unsigned object = (op >> 4) % 5 == 4 ? 2 : ((op >> 4) & 1);  // 2: no such link
    const unsigned side = object & 1;
    switch (op % 9) {
        case 0: {  // any unit
            Deliver(s, object, input.Bytes(input.Byte() % 80));
            break;
        }
        case 1: {  // the next MSU in sequence, its level-3 payload built
            const uint8_t bsn = input.Byte();
            const Bytes payload = Level3Payload(input);
            s.fsn[side] = uint8_t((s.fsn[side] + 1) & 0x7F);
            Deliver(s, object, ss7test::Msu(bsn & 0x7F, bsn >> 7, s.fsn[side], 1, payload));
            break;
        }
        case 2: {  // an LSSU, of one or two status octets
            const uint8_t status = input.Byte();
            Bytes unit = ss7test::Lssu(127, 1, s.fsn[side], 1, status & 7);
            if (status & 0x80)
                unit = {unit[0], unit[1], 1, unit[3]};
            Deliver(s, object, unit);
            break;
        }
        case 3: {  // a FISU acknowledging up to a BSN
            const uint8_t bsn = input.Byte();
            Deliver(s, object, ss7test::Fisu(bsn & 0x7F, bsn >> 7, s.fsn[side], 1));
            break;
        }
        case 4: {  // a primitive of the physical side or of level 3
            static const uint32_t kOperations[] = {
                SS7OP_SIGNAL_UNIT_IN_ERROR, SS7OP_TRANSMISSION_REQUEST, SS7OP_PHYSICAL_LINK_FAILURE,
                SS7OP_EMERGENCY,            SS7OP_EMERGENCY_CEASES,     SS7OP_START,
                SS7OP_STOP,                 SS7OP_FLUSH_BUFFERS,        SS7OP_CONTINUE,
                SS7OP_IN_SERVICE};
            Send(s, kOperations[input.Byte() % 10], object);
            break;
        }
        case 5: {  // level 3 hands level 2 a message to send
            Bytes payload = Level3Payload(input);
            Send(s, SS7OP_MESSAGE_FOR_TRANSMISSION, object, payload.data(),
                 unsigned(payload.size()));
            break;
        }
        case 6: {  // the application's raw message
            const Bytes payload = (op & 0x80) ? input.Bytes(input.Byte()) : Level3Payload(input);
            try {
                s.stack.SendCustomMessage(payload.empty() ? nullptr : payload.data(),
                                          unsigned(payload.size()));
            } catch (...) {
            }
            break;
        }
        case 7: {  // a timer expires
            s.timers.FireNth(input.Byte());
            break;
        }
        default: {  // the transmission thread's pass, run here
            if (MTP2* link = s.stack.GetMtp2(side))
                link->ThreadRequest();
            break;
        }
    }
}

// The usual alignment of link a against a far end that follows it.
void BringIntoService(Stack& s) {
    Send(s, SS7OP_START, kLinkA);
    Send(s, SS7OP_START, kLinkM);
    Deliver(s, kLinkA, ss7test::Lssu(127, 1, 127, 1, SIOS));
    Deliver(s, kLinkA, ss7test::Lssu(127, 1, 127, 1, SIN));
    Deliver(s, kLinkA, ss7test::Lssu(127, 1, 127, 1, SIN));
    // T4 (proving) is the pending timer of link a now.
    s.timers.FireNth(0);
    Deliver(s, kLinkA, ss7test::Fisu(127, 1, 127, 1));
}

// The pass a link's transmission thread makes as it starts.
void FirstPasses(Stack& s) {
    for (unsigned i = 0; i < 2; ++i)
        if (MTP2* link = s.stack.GetMtp2(i))
            link->ThreadRequest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stack& s = TheStack();
    fuzz::FuzzInput input(data, size);
    s.stack.LoadAndCheckConfigs(*s.section);
    FirstPasses(s);
    s.fsn[0] = s.fsn[1] = 127;
    if (input.Byte() & 1)
        BringIntoService(s);
    for (unsigned step = 0; step < kMaxSteps && input.Left() > 0; ++step)
        Step(s, input);
    s.stack.Finalize();
    if (s.timers.Pending() != 0)
        Fail("a timer of the finalised stack is still armed");
    return 0;
}
