// The board's modem data path: the host's command bytes written to a modem
// and the modem's replies read from it (ModemWrite, ModemRead), with the
// modem traces on, so that every byte passes the traces' mask of the SIM's
// PIN commands. Three modems stand in for the drivers: a write keeps its
// bytes, a read hands over the next piece of the input (0 to 255 bytes, as
// the receive FIFO holds); a fourth index has no driver.
//
// The input is a series of pieces, each [op][n][n bytes]: op & 1 a read (else
// a write), op >> 1 the modem index (mod 4).
//
// Invariants: a write reaches its modem whole and a read hands back the
// modem's bytes and its terminator; the mask of each direction of each modem
// hides exactly the bytes after "+CPIN=" or "+CPWD=" (any case), and those
// after the second comma of "+CLCK=", up to the command's end (CR, LF or
// ';'), however the stream is cut into pieces.
// Anything else is a sanitizer report.

#include <array>
#include <utility>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KLogger.h"
#include "board/Core/KSecretMask.h"
#include "board/Core/ModemDevice.h"
#include "board/Core/ModemHal.h"
#include "FuzzOldLogs.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kModems = 3;
constexpr size_t kFifo = 255;

[[noreturn]] void Fail(const char* why) {
    fprintf(stderr, "fuzz_modem_trace: %s\n", why);
    abort();
}

class KStandInModem : public ModemDevice {
public:
    int Control(int) override { return 0; }
    int Write(int length, const uint8_t* bytes) override {
        written.assign(bytes, bytes + length);
        return length;
    }
    int Read(int& count, uint8_t* buffer) override {
        count = int(reply.size());
        // An empty reply has no storage to copy from.
        if (!reply.empty())
            std::memcpy(buffer, reply.data(), reply.size());
        return count;
    }
    Bytes written, reply;
};

// The bytes of a whole stream that the traces hide, found by searching the
// stream for the commands rather than by following it byte by byte.
std::vector<bool> SecretBytes(const Bytes& stream) {
    // Each command with the number of its arguments that stay readable.
    static const std::pair<const char*, int> kCommands[] = {{"+CPIN=", 0}, {"+CPWD=", 0}, {"+CLCK=", 2}};
    auto commandAt = [&](size_t at) {
        for (const auto& [command, readable] : kCommands) {
            size_t i = 0;
            while (command[i] && at + i < stream.size() &&
                   std::toupper(stream[at + i]) == command[i])
                ++i;
            if (!command[i])
                return readable;
        }
        return -1;
    };
    auto isEnd = [](uint8_t byte) { return byte == '\r' || byte == '\n' || byte == ';'; };
    std::vector<bool> hidden(stream.size(), false);
    for (size_t at = 0; at < stream.size(); ++at) {
        const int readable = commandAt(at);
        if (readable < 0)
            continue;
        at += 6;
        for (int commas = 0; at < stream.size() && !isEnd(stream[at]); ++at) {
            hidden[at] = commas >= readable;
            if (!hidden[at] && stream[at] == ',')
                ++commas;
        }
    }
    return hidden;
}

// One direction of one modem: its whole stream and the mask's verdicts.
struct KDirection {
    KSecretMask mask;
    Bytes stream;
    std::vector<bool> verdicts;

    void Pass(const Bytes& piece) {
        for (uint8_t byte : piece) {
            stream.push_back(byte);
            verdicts.push_back(mask.Hides(byte));
        }
    }
};

std::array<KStandInModem, kModems>& Modems() {
    static auto* modems = [] {
        auto* made = new std::array<KStandInModem, kModems>;
        for (KStandInModem& modem : *made)
            DeviceSet.push_back(&modem);
        // The traces are what the mask guards.
        KLogger::OverwriteOption(klsRIViZ, klRivizMobileControl);
        return made;
    }();
    return *modems;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& modems = Modems();
    fuzz::FuzzInput input(data, size);
    std::map<int, KDirection> directions;  // by modem index * 2 + read
    while (input.Left() > 0) {
        const uint8_t op = input.Byte();
        const uint32_t index = (op >> 1) % (kModems + 1);
        const bool read = op & 1;
        const Bytes piece = input.Bytes(read ? input.Byte() % (kFifo + 1) : input.Byte());
        KStandInModem* modem = index < kModems ? &modems[index] : nullptr;
        if (read) {
            if (modem)
                modem->reply = piece;
            uint8_t buffer[kFifo + 1];
            std::memset(buffer, 0xEE, sizeof buffer);
            uint32_t count = 0;
            ModemRead(index, count, buffer);
            const Bytes expected = modem ? piece : Bytes{};
            if (count != expected.size() || !std::equal(expected.begin(), expected.end(), buffer) ||
                buffer[count] != 0)
                Fail("a read did not hand back the modem's bytes and their terminator");
        } else {
            if (modem)
                modem->written.clear();
            ModemWrite(index, uint32_t(piece.size()), piece.data());
            if (modem && modem->written != piece)
                Fail("a write did not reach its modem whole");
        }
        if (modem)
            directions[int(index) * 2 + read].Pass(piece);
    }
    for (const auto& [key, direction] : directions)
        if (direction.verdicts != SecretBytes(direction.stream))
            Fail("the mask hid other bytes than the PIN commands' arguments");
    fuzz::KeepOldLogsInTheirRoom();
    return 0;
}
