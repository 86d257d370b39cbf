// The chassis switch's answers to the switch tools' requests. The input
// picks the request (register list, VLAN table entry, port status or VLAN
// settings, EEPROM words, counter dump, identification) and holds the
// answer's payload; the frame comes back through the transport under the
// request's own header. Whatever the switch sends, decoding stays within
// the 486-byte payload buffer (ASan watches its edges) and an index found
// in a register list names a word that the answer holds.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "swmgr/marvell.h"
#include "swmgr/marvell_ops.h"

namespace {

constexpr size_t kPayloadHeader = 6;

struct Answer {
    std::vector<uint8_t> payload;
    bool matchCode = false;
    bool otherSequence = false;
    std::vector<uint8_t> frame;
    bool pending = false;
};

int Send(void* context, const uint8_t* frame, size_t length) {
    auto& answer = *static_cast<Answer*>(context);
    if (length < MARVELL_HEADER_SIZE + kPayloadHeader) abort();  // the module never sends less
    answer.frame.assign(frame, frame + MARVELL_HEADER_SIZE);
    answer.frame.insert(answer.frame.end(), answer.payload.begin(), answer.payload.end());
    if (answer.matchCode && answer.frame.size() >= MARVELL_HEADER_SIZE + kPayloadHeader) {
        answer.frame[MARVELL_HEADER_SIZE + 4] = frame[MARVELL_HEADER_SIZE + 4];
        answer.frame[MARVELL_HEADER_SIZE + 5] = frame[MARVELL_HEADER_SIZE + 5];
    }
    if (answer.otherSequence) ++answer.frame[19];
    answer.pending = true;
    return 0;
}

int Next(void* context, const uint8_t** frame, size_t* length) {
    auto& answer = *static_cast<Answer*>(context);
    if (!answer.pending) return 0;
    answer.pending = false;
    *frame = answer.frame.data();
    *length = answer.frame.size();
    return 1;
}

void CheckFound(const marvell_socket_t& sock, int index) {
    if (index >= 0 && kPayloadHeader + 4 * static_cast<size_t>(index) + 4 > sock.payload_length) abort();
}

void Run(marvell_socket_t& sock, uint8_t choice, uint8_t parameter) {
    switch (choice % 7) {
        case 0: {
            // A register list of reads, then every search an operation can make of its answer.
            marvell_register_start(&sock);
            const uint32_t reads = parameter & 0x1F;
            for (uint32_t reg = 0; reg < reads; ++reg)
                marvell_register_command(&sock, MARVELL_OP_READ, 0x10 + (reg & 0xF), reg, 0);
            if (marvell_register_end(&sock) != 0 || marvell_read_write_register(&sock) != 0) return;
            // Every read the list held and one other command.
            marvell_command_t command;
            static const uint32_t kOperations[] = {MARVELL_OP_READ, MARVELL_OP_WRITE, MARVELL_OP_WAIT_0,
                                                   MARVELL_OP_WAIT_1, MARVELL_OP_END};
            for (uint32_t reg = 0; reg <= reads; ++reg) {
                const uint32_t operation = reg < reads ? MARVELL_OP_READ : kOperations[parameter % 5];
                const uint32_t device = reg < reads ? 0x10 + (reg & 0xF) : parameter & 0x1F;
                // As the callers walk a list: each match, then on from the word after it.
                auto find = [&](int start) {
                    const int at = marvell_find_command(&sock, static_cast<int8_t>(start), operation, device,
                                                        reg & 0x1F, &command);
                    CheckFound(sock, at);
                    return at;
                };
                find(-1);
                find(127);
                for (int at = find(0); at >= 0 && at < 127; at = find(at + 1)) {
                }
            }
            return;
        }
        case 1: {
            marvell_vtu_entry_t entry{};
            entry.valid = parameter & 1;
            entry.vid = static_cast<uint16_t>(parameter << 4);
            marvell_vtu_read(&sock, &entry);
            return;
        }
        case 2: {
            marvell_port_status_t status{};
            marvell_port_read_status(&sock, &status, parameter % 8);
            return;
        }
        case 3: {
            marvell_port_vlan_t vlan{};
            marvell_port_read_vlan(&sock, &vlan, parameter % 8);
            return;
        }
        case 4: {
            uint16_t first = 0, second = 0;
            marvell_eeprom_read(&sock, parameter, &first, &second);
            return;
        }
        case 5: {
            marvell_mib_t mib{};
            marvell_dump_mibs(&sock, &mib, parameter % 11);
            return;
        }
        default:
            marvell_get_id(&sock);
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const uint8_t flags = input.Byte();
    const uint8_t parameter = input.Byte();
    Answer answer;
    answer.matchCode = flags & 1;
    answer.otherSequence = flags & 2;
    answer.payload = input.Rest();
    static marvell_transport_t transport{};
    transport = {&answer, Send, Next, {0x02, 0, 0, 0, 0, 0x01}};
    marvell_set_transport(&transport);
    marvell_socket_t sock;
    if (marvell_open("fuzz0", &sock) != 0) abort();
    // One answer per request: without it the wait ends at once, not after pauses.
    sock.extra_attempts = 0;
    Run(sock, choice, parameter);
    if (sock.payload_length > MARVELL_PAYLOAD_MAX) abort();
    marvell_free(&sock);
    marvell_set_transport(nullptr);
    return 0;
}
