// ISUP's procedures on the messages a far end sends: two circuit groups of
// 31 circuits from A to B, the far end's messages for their CICs (call
// control in whatever state the circuit is in, circuit and group reset,
// blocking and unblocking with their range and status, circuit query,
// continuity, segmentation), the application side's messages, the expiry
// of any pending timer and level 3's pause and resume of B. Timers are
// fired by hand; the message thread handles each step before the next.
//
// The input's steps, each one operation byte and its operands:
//   op % 4 == 0   a far-end message: [cic][type][n][n octets]; the CIC is
//                 cic % 70 (the groups hold 1-31 and 33-63), the type one
//                 of the procedures' when op & 4, else the byte as it is,
//                 the octets the parameters after it
//   1             an application message: [circuit][type][n][n octets]
//                 decoded from the octets for circuit % 62
//   2             the n-th pending timer expires: [n]
//   3             level 3 pauses (op & 4) or resumes B
//
// Invariants: the message thread handles every step within 10 s; what
// ISUP delivers to the application side is a message of one of its
// circuits. Anything else is a sanitizer report.
//
// Each input ends as it began, with new circuit groups in their first
// state: after its steps the groups are taken out (a configuration without
// them) and made again, which stops their timers and drops the messages
// they kept (a group's saved message, a circuit's current message, the
// reset's restore record). A reload of the same configuration keeps its
// groups as they are, so those passed to the next input, which then freed
// more or less than it allocated as it went, and libFuzzer turned its leak
// check after each input off.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KBaseException.h"
#include "ss7/SS7.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/ISUPRoutingLabel.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace {

constexpr unsigned kMaxSteps = 64;
constexpr unsigned kPatienceMs = 10000;
constexpr uint32_t kCircuits = 62;

const char* kConfiguration =
    "PointCodes:\n  - A: [1, 2, 3]\n  - B: [2, 100, 5]\n"
    "Isup:\n  CircuitGroups:\n"
    "    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 0, "
    "BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n"
    "    - G2: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 1, "
    "BaseCIC: 33, TimeslotMap: 0xFFFEFFFE}\n"
    "  Timers: {T7: 30000}\n";
// The same point codes without circuit groups.
const char* kNoGroups =
    "PointCodes:\n  - A: [1, 2, 3]\n  - B: [2, 100, 5]\n"
    "Isup:\n  CircuitGroups: []\n";

// The types that the procedures act on.
const SS7Message kTypes[] = {
    SS7Message::IAM, SS7Message::SAM,  SS7Message::INR,  SS7Message::INF, SS7Message::COT,
    SS7Message::ACM, SS7Message::CON,  SS7Message::FOT,  SS7Message::ANM, SS7Message::REL,
    SS7Message::SUS, SS7Message::RES,  SS7Message::RLC,  SS7Message::CCR, SS7Message::RSC,
    SS7Message::BLO, SS7Message::UBL,  SS7Message::BLA,  SS7Message::UBA, SS7Message::GRS,
    SS7Message::CGB, SS7Message::CGU,  SS7Message::CGBA, SS7Message::CGUA, SS7Message::LPA,
    SS7Message::GRA, SS7Message::CQM,  SS7Message::CQR,  SS7Message::CPG, SS7Message::UCIC,
    SS7Message::CFN, SS7Message::SGM,  SS7Message::APM,  SS7Message::USR, SS7Message::FAC,
};

[[noreturn]] void Fail(const char* why) {
    fprintf(stderr, "fuzz_isup_procedures: %s\n", why);
    abort();
}

struct Stack;
Stack* gStack = nullptr;

int Delivered(SS7_DATA& data);

struct Stack {
    ss7test::KManualTimers timers;
    std::unique_ptr<config::Kss7> section = ss7test::Section(kConfiguration);
    std::unique_ptr<config::Kss7> noGroups = ss7test::Section(kNoGroups);
    SS7 stack;
    ISUPManager manager;
    const KPointCode pointB{"B", 2, 100, 5};
    bool takingOut = false;

    Stack() {
        gStack = this;
        SS7::RegisterEventHandler(&Delivered);
        manager.SetRandomSeed(7);
        stack.SetIsupEntry(&manager);
    }
    void Settle() {
        if (!manager.GetSPRC().WaitIdle(kPatienceMs)) Fail("the message thread did not settle");
    }
};

int Delivered(SS7_DATA& data) {
    if (data.destination == SS7_MODULE_APPLICATION && data.operation == SS7OP_ISUP_MESSAGE) {
        const auto* message = static_cast<const ISUPMessage*>(data.data);
        if (!message) Fail("a delivery without its message");
        const ISUPCircuit* circuit = message->GetCircuit();
        // The groups taken out between inputs release their calls from
        // circuits that have already left ISUP's table.
        if (circuit && !gStack->takingOut &&
            gStack->manager.GetCircuit(circuit->GetId()) != circuit)
            Fail("a delivery for a circuit that is not ISUP's");
    }
    return 0;
}

// New circuit groups, nothing of the last ones' left.
void Reset(Stack& s) {
    s.takingOut = true;
    s.stack.LoadAndCheckConfigs(*s.noGroups);
    s.Settle();
    s.takingOut = false;
    s.stack.LoadAndCheckConfigs(*s.section);
    s.Settle();
}

Stack& TheStack() {
    static Stack* stack = [] {
        auto* made = new Stack;
        Reset(*made);
        return made;
    }();
    return *stack;
}

void FromFarEnd(Stack& s, uint16_t cic, uint8_t type, const std::vector<uint8_t>& octets) {
    std::vector<uint8_t> bytes(1 + MTP3RoutingLabel::kOctets);
    bytes[0] = kISUPServiceInformationOctet;
    // From B to A, as the far end addresses us.
    MTP3RoutingLabel(KPointCode{"A", 1, 2, 3}, s.pointB, uint8_t(cic & 0x0F)).Encode(&bytes[1]);
    bytes.push_back(uint8_t(cic));
    bytes.push_back(uint8_t(cic >> 8));
    bytes.push_back(type);
    bytes.insert(bytes.end(), octets.begin(), octets.end());
    std::unique_ptr<MTP3Msg> msg = MTP3Msg::FromRawData(bytes.data(), unsigned(bytes.size()));
    if (!msg) return;
    SS7_DATA data;
    data.operation = SS7OP_MTP_TRANSFER_IND;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_ISUP;
    data.data = msg.get();
    data.length = sizeof *msg;
    s.manager.ReceiveMessage(data);
}

void FromApplication(Stack& s, uint32_t id, uint8_t type, const std::vector<uint8_t>& octets) {
    std::vector<uint8_t> body{type};
    body.insert(body.end(), octets.begin(), octets.end());
    try {
        ISUPMessage message(static_cast<SS7Message>(type), id, s.manager);
        RxProtocolMsg rx = RxProtocolMsg::FromBody(body);
        if (!ISUPMessage::IsValid(type) || !message.Decode(rx)) return;
        s.manager.SendMessage(SS7_MODULE_ISUP, id, &message);
    } catch (const KBaseException&) {
        // parameters the codec refuses
    }
}

void Primitive(Stack& s, uint32_t operation) {
    SS7_DATA data;
    data.operation = operation;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_ISUP;
    data.data = const_cast<KPointCode*>(&s.pointB);
    data.length = sizeof s.pointB;
    s.stack.SendCommand(data);
}

uint8_t PickType(uint8_t op, uint8_t byte) {
    return (op & 4) ? uint8_t(kTypes[byte % (sizeof kTypes / sizeof kTypes[0])]) : byte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stack& s = TheStack();
    fuzz::FuzzInput input(data, size);
    for (unsigned step = 0; step < kMaxSteps && input.Left() > 0; ++step) {
        const uint8_t op = input.Byte();
        switch (op % 4) {
            case 0: {
                const uint16_t cic = uint16_t(input.Byte() % 70);
                const uint8_t type = PickType(op, input.Byte());
                FromFarEnd(s, cic, type, input.Bytes(input.Byte()));
                break;
            }
            case 1: {
                const uint32_t id = input.Byte() % kCircuits;
                const uint8_t type = PickType(op, input.Byte());
                FromApplication(s, id, type, input.Bytes(input.Byte()));
                break;
            }
            case 2:
                s.timers.FireNth(input.Byte());
                break;
            default:
                Primitive(s, (op & 4) ? SS7OP_MTP_PAUSE : SS7OP_MTP_RESUME);
                break;
        }
        s.Settle();
    }
    Reset(s);
    return 0;
}
