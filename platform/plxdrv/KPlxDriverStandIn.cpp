/*
 * Plays a PLX bridge driver in memory: boards are registered, device nodes are opened by path, and
 * each ioctl is answered from the board's stored registers, EEPROM and DSP memory. An ioctl is
 * logged first, then checked against the board's forced failures, and only then served, from where
 * memory window and DMA requests meet in the same port access. One mutex guards all of this state,
 * and interrupt waits release it while they sleep, so another thread can raise or cancel the
 * source. Requests the model does not cover are recorded as text and answered with -EINVAL.
 */
#include "platform/plxdrv/KPlxDriverStandIn.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform::plxdrv {

using namespace ::plxdrv;

namespace {

// This bit of a port's address register picks the memory behind the window: set, the window shows
// 16-bit data words; clear, it shows program bytes.
constexpr uint32_t kDataMemory = 0x4000;
// The PEX 8311's local address of interface 1 is past that of interface 0
// by the negated value of bridge register 0.
constexpr uint32_t kPex8311Space1 = 0xFFFF8000;

bool Fails(const KSimulatedPlxBoard& board, unsigned long request) {
    return board.failing.count(request) != 0;
}

// Copies the record from byte skip onward as 32-bit words; a tail shorter than four bytes is
// dropped. Callers skip sizeof(void*) to keep a leading pointer, which differs from run to run,
// out of the log.
template <typename Record>
std::vector<uint32_t> WordsOf(const Record& record, size_t skip) {
    std::vector<uint32_t> words((sizeof record - skip) / 4);
    std::memcpy(words.data(), reinterpret_cast<const uint8_t*>(&record) + skip, words.size() * 4);
    return words;
}

}  // namespace

// Stores by the plain address, without the port's dataAddressMask. Window and DMA accesses do
// apply the mask, so they find these words only at addresses the mask leaves unchanged.
void KDspPort::PutWords(uint32_t at, const std::vector<uint16_t>& words) {
    for (size_t n = 0; n < words.size(); ++n)
        data[at + static_cast<uint32_t>(n)] = words[n];
}

// Addresses never written read as 0, and looking them up adds no entry to the map.
std::vector<uint16_t> KDspPort::Words(uint32_t at, size_t count) const {
    std::vector<uint16_t> words(count, 0);
    for (size_t n = 0; n < count; ++n) {
        auto found = data.find(at + static_cast<uint32_t>(n));
        if (found != data.end())
            words[n] = found->second;
    }
    return words;
}

void KSimulatedPlxBoard::SetVpd(const std::vector<uint8_t>& vpd) {
    // The reader stores each word as its bytes 2, 3, 0, 1.
    for (size_t offset = 0; offset + 4 <= vpd.size(); offset += 4) {
        // Bytes 82 10 00 50 become the word 0x10825000, whose bytes 2, 3, 0, 1, counted from the
        // lowest, give 82 10 00 50 again. One to three bytes left over at the end of the VPD are
        // not stored.
        const uint8_t* b = &vpd[offset];
        eeprom[static_cast<uint32_t>(offset)] = static_cast<uint32_t>(b[1]) << 24 |
                                                static_cast<uint32_t>(b[0]) << 16 |
                                                static_cast<uint32_t>(b[3]) << 8 | b[2];
    }
}

KPlxDriverStandIn::KPlxDriverStandIn(std::string folder) : directory(std::move(folder)) {
    std::filesystem::create_directories(directory);
}

KPlxDriverStandIn::~KPlxDriverStandIn() = default;

// A board of kind 0 has one node name; other kinds have two, and reopen selects the second.
// AddBoard and Open both build names here, so they cannot drift apart.
std::string KPlxDriverStandIn::NodePath(const KSimulatedPlxBoard& board, bool reopen) const {
    const char* name = board.kind == 0 ? "kpci9030_" : reopen ? "kpciex8311_" : "kpex8311_";
    return directory + "/" + name + std::to_string(board.minor);
}

// Keeps a copy of the given board and returns a reference to that copy. Later changes and calls to
// Raise must use the returned reference, because pending interrupts are keyed by the board's
// address. Each board is allocated on its own, so the address holds when the vector grows.
KSimulatedPlxBoard& KPlxDriverStandIn::AddBoard(const KSimulatedPlxBoard& added) {
    std::lock_guard<std::mutex> hold(mutex);
    auto board = std::make_unique<KSimulatedPlxBoard>(added);
    if (board->chip == 0x8311) {
        // emplace leaves register 0 alone if the caller has already set it. Dma derives the start
        // of the second port from this value.
        board->registers.emplace(0, kPex8311Space1);
        for (KDspPort& port : board->ports) {
            // A data size of 0 means the port was not laid out by the caller. It then gets a
            // window of 0x8000 bytes from offset 0, with the address register at 0x10000, beyond
            // the window's end.
            if (port.dataSize == 0) {
                port.addressRegister = 0x10000;
                port.dataStart = 0;
                port.dataSize = 0x8000;
            }
        }
    }
    // The node is an ordinary file of one zero byte; it has to exist because Open checks the path
    // on disk before it looks for the board.
    std::ofstream(NodePath(*board)).put('\0');
    if (board->kind == 1)
        std::ofstream(NodePath(*board, true)).put('\0');
    boards.push_back(std::move(board));
    return *boards.back();
}

// The source stays raised until a wait takes it, so a raise before the wait is not lost, while two
// raises before one wait count as one. All waiters are woken because they share one condition
// variable and each tests its own board and source.
void KPlxDriverStandIn::Raise(KSimulatedPlxBoard& board, uint32_t source) {
    std::lock_guard<std::mutex> hold(mutex);
    pending[&board].raised.insert(source);
    changed.notify_all();
}

std::vector<KPlxRequestSeen> KPlxDriverStandIn::Requests() const {
    std::lock_guard<std::mutex> hold(mutex);
    return requests;
}

void KPlxDriverStandIn::ClearRequests() {
    std::lock_guard<std::mutex> hold(mutex);
    requests.clear();
}

std::vector<std::string> KPlxDriverStandIn::Unmodelled() const {
    std::lock_guard<std::mutex> hold(mutex);
    return unmodelled;
}

int KPlxDriverStandIn::OpenCount() const {
    std::lock_guard<std::mutex> hold(mutex);
    return static_cast<int>(descriptors.size());
}

// The path must match the node name character for character. Every successful open gets a new
// number, and several descriptors of one board share its state. Failure is -1 here, whereas Ioctl
// returns negative errno values.
int KPlxDriverStandIn::Open(const char* path) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!path || !std::filesystem::exists(path))
        return -1;
    for (auto& board : boards) {
        if (NodePath(*board) == path || (board->kind == 1 && NodePath(*board, true) == path)) {
            descriptors[nextDescriptor] = board.get();
            return nextDescriptor++;
        }
    }
    return -1;
}

int KPlxDriverStandIn::Close(int descriptor) {
    std::lock_guard<std::mutex> hold(mutex);
    return descriptors.erase(descriptor) ? 0 : -1;
}

// Takes a unique_lock, not a lock_guard, since Wait has to let go of the mutex while it blocks. A
// request on an unknown descriptor is not logged; one that is forced to fail is, but it changes
// nothing on the board.
int KPlxDriverStandIn::Ioctl(int descriptor, unsigned long request, void* record) {
    std::unique_lock<std::mutex> hold(mutex);
    auto found = descriptors.find(descriptor);
    if (found == descriptors.end())
        return -EBADF;
    KSimulatedPlxBoard& board = *found->second;
    Note(board, request, record);
    if (Fails(board, request))
        return -EIO;
    return Serve(board, request, record, hold);
}

// Runs before the request is served, so the logged words are what the caller passed in, not the
// answer. For a register read the second word is therefore the caller's old content. Other request
// codes, or a null record, are logged without words.
void KPlxDriverStandIn::Note(const KSimulatedPlxBoard& board, unsigned long request,
                             const void* record) {
    KPlxRequestSeen seen{board.minor, board.kind, request, {}};
    if (record) {
        switch (request) {
            case kprBarRead:
            case kprBarWrite:
                seen.words = WordsOf(*static_cast<const KBarRecord*>(record), sizeof(void*));
                break;
            case kprDmaTransfer:
                seen.words = WordsOf(*static_cast<const KDmaRecord*>(record), sizeof(void*));
                break;
            case kprEepromRead:
                seen.words = WordsOf(*static_cast<const KEepromRecord*>(record), sizeof(void*));
                break;
            case kprRegisterRead:
            case kprRegisterWrite:
            case kprPciRead:
            case kprPciWrite:
            case kprInterruptControl:
            case kprInterruptWait:
            case kprDmaOpen:
            case kprDmaClose:
            case kprDmaControl:
            case kprInterruptCancel:
                seen.words = WordsOf(*static_cast<const KPairRecord*>(record), 0);
                break;
            default:
                break;
        }
    }
    requests.push_back(std::move(seen));
}

// Expects the caller to hold the mutex already; locking it again here would deadlock.
int KPlxDriverStandIn::Refuse(const std::string& what) {
    unmodelled.push_back(what);
    return -EINVAL;
}

// Runs with the mutex held through hold. The first switch serves every chip; DMA requests come
// after the chip check and reach only a PLX 8311. The record's type follows from the request code.
int KPlxDriverStandIn::Serve(KSimulatedPlxBoard& board, unsigned long request, void* record,
                             std::unique_lock<std::mutex>& hold) {
    auto* word = static_cast<uint32_t*>(record);
    auto* pair = static_cast<KPairRecord*>(record);
    switch (request) {
        case kprLocation:
            *word = static_cast<uint32_t>(board.bus) << 16 | board.slot;
            return 0;
        case kprIdentity:
            *word = static_cast<uint32_t>(board.device) << 16 | board.vendor;
            return 0;
        case kprSubsystemIdentity:
            *word = static_cast<uint32_t>(board.subDevice) << 16 | board.subVendor;
            return 0;
        case kprChipType:
            *word = board.chip;
            return 0;
        case kprDriverVersion:
            *word = board.driverVersion;
            return 0;
        case kprBoardReset:
            ++board.resets;
            return 0;
        case kprEepromPresent:
            return board.eepromPresent ? 0 : -ENODEV;
        case kprEepromRead: {
            auto* eeprom = static_cast<KEepromRecord*>(record);
            // An EEPROM offset with no stored word reads as all ones. The answer goes through the
            // pointer inside the record, into the caller's memory.
            auto found = board.eeprom.find(eeprom->offset);
            *eeprom->result = found == board.eeprom.end() ? 0xFFFFFFFF : found->second;
            return 0;
        }
        case kprRegisterRead:
            // A register never written reads as 0, and the lookup creates its entry.
            pair->second = board.registers[pair->first];
            return 0;
        case kprRegisterWrite:
            board.registers[pair->first] = pair->second;
            return 0;
        case kprPciRead:
            pair->second = board.pciRegisters[pair->first];
            return 0;
        case kprPciWrite:
            board.pciRegisters[pair->first] = pair->second;
            return 0;
        case kprInterruptControl:
            if (pair->first == kicStatus) {
                pair->first = board.interruptStatus;
                return 0;
            }
            // The status code is the highest one accepted. Of the codes below it, kicEnable turns
            // interrupts on and any other turns them off.
            if (pair->first > kicStatus)
                return Refuse("interrupt control " + std::to_string(pair->first));
            board.interruptsEnabled = pair->first == kicEnable;
            return 0;
        case kprInterruptWait:
            return Wait(board, pair->first, pair->second, hold);
        case kprInterruptCancel:
            // The cancel is kept like a raise: with no waiter present, the next wait for this
            // source returns -EINTR at once.
            pending[&board].cancelled.insert(pair->first);
            changed.notify_all();
            return 0;
        case kprBarRead:
        case kprBarWrite: {
            auto* bar = static_cast<KBarRecord*>(record);
            return BarAccess(board, bar->bar, bar->offset, static_cast<uint8_t*>(bar->buffer),
                             bar->count, request == kprBarWrite);
        }
        default:
            break;
    }
    if (board.chip != 0x8311)
        return Refuse("request " + std::to_string(request) + " on a PLX 9030");
    switch (request) {
        case kprDmaOpen:
            if (pair->first > 1)
                return Refuse("DMA channel " + std::to_string(pair->first));
            board.dmaOpen[pair->first] = true;
            board.dmaMode[pair->first] = pair->second;
            return 0;
        case kprDmaClose:
            if (pair->first > 1 || !board.dmaOpen[pair->first])
                return -EINVAL;
            // Any positive value refuses the close, and trying again does not count it down. Only
            // a DMA control request with second word 2 clears it, after which the close succeeds.
            if (board.dmaCloseRefusals[pair->first] > 0)
                return -EBUSY;
            board.dmaOpen[pair->first] = false;
            return 0;
        case kprDmaControl:
            if (pair->first > 1)
                return -EINVAL;
            if (pair->second == 2)
                board.dmaCloseRefusals[pair->first] = 0;
            return 0;
        case kprDmaTransfer:
            return Dma(board, record);
        default:
            return Refuse("request " + std::to_string(request));
    }
}

int KPlxDriverStandIn::BarAccess(KSimulatedPlxBoard& board, uint32_t bar, uint32_t offset,
                                 uint8_t* buffer, uint32_t count, bool write) {
    if (bar != 2 && bar != 3)
        return Refuse("memory window " + std::to_string(bar));
    KDspPort& port = board.ports[bar - 2];
    // Windows 2 and 3 belong to ports 0 and 1. Only an access of exactly two bytes at this offset
    // reaches the address register; anything else is treated as window data.
    if (offset == port.addressRegister && count == 2) {
        // The address register travels high byte first, so 0x4100 is sent as 41 00. Data memory
        // words go the other way, low byte first.
        if (write)
            port.address = buffer[0] << 8 | buffer[1];
        else {
            buffer[0] = static_cast<uint8_t>(port.address >> 8);
            buffer[1] = static_cast<uint8_t>(port.address);
        }
        return 0;
    }
    return PortAccess(board, port, offset, buffer, count, write);
}

int KPlxDriverStandIn::PortAccess(KSimulatedPlxBoard&, KDspPort& port, uint32_t offset,
                                  uint8_t* buffer, uint32_t count, bool write) {
    if (offset < port.dataStart || offset + count > port.dataStart + port.dataSize)
        return Refuse("window offset " + std::to_string(offset) + " count " +
                      std::to_string(count));
    const uint32_t inWindow = offset - port.dataStart;
    const auto address = static_cast<uint32_t>(port.address);
    if (address & kDataMemory) {
        if (inWindow % 2 || count % 2)
            return Refuse("odd data memory access");
        for (uint32_t n = 0; n < count; n += 2) {
            // Window offsets count bytes and DSP addresses count words. With address 0x4100,
            // window offset 4 and n = 2, the word is 0x4100 + 3 = 0x4103, then masked. The address
            // register itself does not advance.
            const uint32_t at = (address + (inWindow + n) / 2) & port.dataAddressMask;
            if (write)
                port.data[at] = static_cast<uint16_t>(buffer[n] | buffer[n + 1] << 8);
            else {
                const uint16_t value = port.data.count(at) ? port.data[at] : 0;
                buffer[n] = static_cast<uint8_t>(value);
                buffer[n + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
        return 0;
    }
    // Program memory is a separate block of bytes for each address register value, so what is
    // written under one address is not seen under another. The block grows with zeros before
    // either copy, which makes unwritten bytes read as 0.
    std::vector<uint8_t>& bytes = port.program[address];
    if (bytes.size() < inWindow + count)
        bytes.resize(inWindow + count, 0);
    if (write)
        std::memcpy(bytes.data() + inWindow, buffer, count);
    else
        std::memcpy(buffer, bytes.data() + inWindow, count);
    return 0;
}

int KPlxDriverStandIn::Dma(KSimulatedPlxBoard& board, void* record) {
    auto* dma = static_cast<KDmaRecord*>(record);
    if (dma->channel > 1 || !board.dmaOpen[dma->channel])
        return Refuse("DMA on a closed channel");
    // Register 0 holds the negated start of the second port's space: 0xFFFF8000 gives 0x8000, so
    // local address 0x8010 is offset 0x10 of port 1, and 0x10 is offset 0x10 of port 0. With
    // register 0 at 0, everything goes to port 0.
    const uint32_t space1 = 0u - board.registers[0];
    const bool second = dma->local >= space1 && space1 != 0;
    KDspPort& port = board.ports[second ? 1 : 0];
    const uint32_t offset = dma->local - (second ? space1 : 0);
    // Goes straight to the port's memory, past the address register check, so the address must
    // have been set through the memory window beforehand. Direction 1 writes to the DSP.
    return PortAccess(board, port, offset, static_cast<uint8_t*>(dma->buffer), dma->count,
                      dma->direction == 1);
}

// Returns 0 for an interrupt, 1 for a time-out and -EINTR for a cancel. The predicate is tested
// with the mutex held, so a source raised earlier returns at once and a wake-up meant for another
// waiter goes back to sleep.
int KPlxDriverStandIn::Wait(KSimulatedPlxBoard& board, uint32_t source, uint32_t timeoutMs,
                            std::unique_lock<std::mutex>& hold) {
    if (source > kisDma1)
        return Refuse("interrupt source " + std::to_string(source));
    KPending& state = pending[&board];
    auto ready = [&] { return state.raised.count(source) || state.cancelled.count(source); };
    // A time-out of 0 waits without limit.
    if (timeoutMs == 0)
        changed.wait(hold, ready);
    else if (!changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
        return 1;
    // A cancel wins over an interrupt that is raised as well; the raise stays pending for the next
    // wait. Either one is used up by the waiter that takes it, so one raise ends one wait.
    if (state.cancelled.erase(source))
        return -EINTR;
    state.raised.erase(source);
    return 0;
}

}  // namespace platform::plxdrv
