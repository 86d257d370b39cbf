/*
 * Models a DMA controller in memory: parameter sets describe transfers, and each peripheral event
 * moves one block between the caller's bytes and a simulated shared RAM. A channel is allocated,
 * its set is filled and perhaps linked to a slot's set, and Start lets Event consume it. When a
 * set runs out, Event reports the completion and loads the linked set in its place. One mutex
 * guards the tables. Misuse such as a bad slot number or a double free ends the program.
 */
#include "platform/soc/KEdma.h"

#include <cstdlib>
#include <cstring>

namespace soc {

namespace {
constexpr uint32_t kSetsBase = 0x4000;  // a link names a set by its PaRAM offset
constexpr uint32_t kOptSyncAb = 1u << 2;

uint32_t Low(uint32_t word) {
    return word & 0xFFFF;
}
uint32_t High(uint32_t word) {
    return word >> 16;
}
}  // namespace

kos_edma_param KEdma::NullSet() {
    kos_edma_param set{};
    set.link_bcntrld = NoLink;
    return set;
}

// Also lifts the refusals of events and SRAM and restores the slot allowance, so every resource is
// free again.
void KEdma::Reset() {
    std::lock_guard<std::mutex> hold(lock);
    sets.assign(Sets, NullSet());
    channels.assign(Channels, Channel());
    slots.assign(Sets, false);
    sharedRam.assign(SharedRamSize, 0);
    sram.clear();
    refusedEvents.clear();
    slotsLeft = Sets;
    sramRefused = false;
}

// The callers hold the lock already; taking it here would deadlock, as the mutex is not recursive.
kos_edma_param& KEdma::Set(unsigned slot) {
    if (slot >= Sets)
        abort();
    return sets[slot];
}

// The channel number is the event number, and so is the index of its parameter set. The set is
// made null, so a transfer left there cannot run for the new owner.
int KEdma::AllocChannel(int event, kos_edma_callback callback, void* data, int queue) {
    std::lock_guard<std::mutex> hold(lock);
    if (event < 0 || event >= int(Channels) || refusedEvents.count(event) ||
        channels[event].allocated)
        return -EBUSY;
    channels[event] = Channel{true, false, callback, data, queue};
    sets[event] = NullSet();
    return event;
}

void KEdma::FreeChannel(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    if (channel >= Channels || !channels[channel].allocated)
        abort();
    channels[channel] = Channel();
    sets[channel] = NullSet();
}

int KEdma::AllocSlot(int slot) {
    std::lock_guard<std::mutex> hold(lock);
    if (slot != KOS_EDMA_SLOT_ANY)
        return -EINVAL;  // the drivers only ask for any free slot
    if (slotsLeft == 0)
        return -ENOMEM;
    // The search starts above the channels, because the sets below belong to the channels with the
    // same numbers.
    for (unsigned s = Channels; s < Sets; ++s)
        if (!slots[s]) {
            slots[s] = true;
            --slotsLeft;
            sets[s] = NullSet();
            return int(s);
        }
    return -ENOMEM;
}

void KEdma::FreeSlot(unsigned slot) {
    std::lock_guard<std::mutex> hold(lock);
    if (slot < Channels || slot >= Sets || !slots[slot])
        abort();
    slots[slot] = false;
    sets[slot] = NullSet();
}

void KEdma::SetTransfer(unsigned slot, uint16_t acnt, uint16_t bcnt, uint16_t ccnt, uint16_t rld) {
    std::lock_guard<std::mutex> hold(lock);
    kos_edma_param& set = Set(slot);
    // Two 16-bit counts share the word: 4 blocks of 160 bytes give 0x000400A0.
    set.a_b_cnt = uint32_t(bcnt) << 16 | acnt;
    set.link_bcntrld = uint32_t(rld) << 16 | Low(set.link_bcntrld);
    set.ccnt = ccnt;
    // Without this bit one event moves one block of acnt bytes, the only mode Event accepts.
    set.opt &= ~kOptSyncAb;
}

void KEdma::SetSrc(unsigned slot, uint32_t address) {
    std::lock_guard<std::mutex> hold(lock);
    Set(slot).src = address;
}

void KEdma::SetDest(unsigned slot, uint32_t address) {
    std::lock_guard<std::mutex> hold(lock);
    Set(slot).dst = address;
}

void KEdma::SetSrcIndex(unsigned slot, int16_t bidx, int16_t cidx) {
    std::lock_guard<std::mutex> hold(lock);
    kos_edma_param& set = Set(slot);
    // The cast to uint16_t stops sign extension: an index of -2 becomes 0xFFFE and leaves the
    // destination index in the high half alone.
    set.src_dst_bidx = (set.src_dst_bidx & 0xFFFF0000u) | uint16_t(bidx);
    set.src_dst_cidx = (set.src_dst_cidx & 0xFFFF0000u) | uint16_t(cidx);
}

void KEdma::SetDestIndex(unsigned slot, int16_t bidx, int16_t cidx) {
    std::lock_guard<std::mutex> hold(lock);
    kos_edma_param& set = Set(slot);
    set.src_dst_bidx = (set.src_dst_bidx & 0xFFFFu) | uint32_t(uint16_t(bidx)) << 16;
    set.src_dst_cidx = (set.src_dst_cidx & 0xFFFFu) | uint32_t(uint16_t(cidx)) << 16;
}

kos_edma_param KEdma::Read(unsigned slot) {
    std::lock_guard<std::mutex> hold(lock);
    return Set(slot);
}

void KEdma::Write(unsigned slot, const kos_edma_param& param) {
    std::lock_guard<std::mutex> hold(lock);
    Set(slot) = param;
    // A rewritten channel set starts a new transfer, so the next event records a new start address
    // and counts from zero.
    if (slot < Channels)
        channels[slot].moved = 0;
}

void KEdma::Link(unsigned from, unsigned to) {
    std::lock_guard<std::mutex> hold(lock);
    kos_edma_param& set = Set(from);
    // Called for its range check alone, so a link to a set that does not exist stops here.
    Set(to);
    // Set 5 is stored as 0x4000 + 32 * 5 = 0x40A0, which Event turns back into 5. The high half
    // keeps the reload count.
    set.link_bcntrld = (set.link_bcntrld & 0xFFFF0000u) | (kSetsBase + 32 * to);
}

int KEdma::Start(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    if (channel >= Channels || !channels[channel].allocated)
        return -EINVAL;
    channels[channel].started = true;
    // The set itself is left as it is, so it should be filled before the first event arrives.
    channels[channel].moved = 0;
    return 0;
}

void KEdma::Stop(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    // The set keeps its addresses and remaining count; further events are refused until Start.
    if (channel < Channels)
        channels[channel].started = false;
}

// No events are kept pending here, so only the channel number is checked.
void KEdma::ClearEvent(unsigned channel) {
    if (channel >= Channels)
        abort();
}

void KEdma::Clean(unsigned channel) {
    // Stop takes the lock itself, so it must not be held here.
    Stop(channel);
}

// Answers true when a block was moved. For example, acnt 2, bcnt 3 and a memory index of 2 move
// blocks at M, M + 2 and M + 4; the third call sets completed, with memoryStart M and 6 bytes.
bool KEdma::Event(unsigned channel, uint32_t peripheral, bool toPeripheral,
                  std::vector<uint8_t>& bytes, KCompletion& completion, bool& completed) {
    std::lock_guard<std::mutex> hold(lock);
    completed = false;
    if (channel >= Channels || !channels[channel].started)
        return false;
    kos_edma_param& set = sets[channel];
    const uint32_t acnt = Low(set.a_b_cnt), bcnt = High(set.a_b_cnt);
    if (acnt == 0 || bcnt == 0)
        return false;  // a null set: the event is lost
    // Only sets of a single frame moved block by block are modelled; others stop the program
    // instead of moving wrong data.
    if ((set.opt & kOptSyncAb) || set.ccnt != 1)
        abort();
    // These are references into the set, so advancing memory below updates the stored address for
    // the next event.
    uint32_t& side = toPeripheral ? set.dst : set.src;
    uint32_t& memory = toPeripheral ? set.src : set.dst;
    if (side != peripheral)
        return false;  // the set is not tied to this port
    const uint32_t offset = memory - SharedRamBase;
    if (memory < SharedRamBase || offset + acnt > SharedRamSize)
        abort();
    if (toPeripheral)
        bytes.assign(sharedRam.begin() + offset, sharedRam.begin() + offset + acnt);
    else if (bytes.size() == acnt)
        memcpy(sharedRam.data() + offset, bytes.data(), acnt);
    else
        abort();
    Channel& owner = channels[channel];
    // Kept before the address advances, since the completion reports where the whole set began.
    if (owner.moved == 0)
        owner.setStart = memory;
    owner.moved += acnt;
    // Going through int16_t restores the sign, so a stored 0xFFFE steps the address back by 2.
    const int16_t bidx = int16_t(toPeripheral ? Low(set.src_dst_bidx) : High(set.src_dst_bidx));
    memory += uint32_t(int32_t(bidx));
    set.a_b_cnt = (bcnt - 1) << 16 | acnt;
    if (bcnt - 1 != 0)
        return true;
    // The end of the set: the interrupt, then the link.
    completed = true;
    completion = KCompletion();
    completion.memoryStart = owner.setStart;
    completion.bytes = owner.moved;
    owner.moved = 0;
    if (set.opt & KOS_EDMA_TCINTEN) {
        // The completion code picks the channel whose callback is reported, which need not be the
        // one that moved the data. The callback is handed back and not called, as the lock is
        // held.
        const unsigned code = (set.opt & KOS_EDMA_TCC_MASK) >> 12;
        if (code < Channels && channels[code].allocated) {
            completion.callback = channels[code].callback;
            completion.channel = code;
            completion.data = channels[code].data;
        }
    }
    const uint32_t link = Low(set.link_bcntrld);
    // Without a link the channel stays started but its null set loses later events until it is
    // filled again.
    if (link == NoLink)
        set = NullSet();
    else
        set = sets[(link - kSetsBase) / 32];
    return true;
}

void* KEdma::SramAlloc(size_t size, uint32_t* bus) {
    std::lock_guard<std::mutex> hold(lock);
    if (sramRefused || size == 0 || size > SramPoolSize)
        return nullptr;
    // Sizes are rounded up to 32 bytes, so 33 takes 64 and each block starts on a multiple of 32.
    const uint32_t need = uint32_t((size + 31) & ~size_t(31));
    // First fit over the pool, allocations kept in address order.
    uint32_t at = 0;
    size_t index = 0;
    for (; index < sram.size(); ++index) {
        // With blocks at 0 (64 bytes) and 128, a need of 64 fits the gap at 64 exactly.
        if (sram[index].first - at >= need)
            break;
        at = sram[index].first + sram[index].second;
    }
    if (at + need > SramPoolSize)
        return nullptr;
    // Inserting at index keeps the address order that the gap search relies on.
    sram.insert(sram.begin() + long(index), {at, need});
    *bus = SharedRamBase + at;
    return sharedRam.data() + at;
}

// The size argument is not needed, as the block's length was recorded. The pointer must be the
// start of a live block.
void KEdma::SramFree(void* memory, size_t) {
    std::lock_guard<std::mutex> hold(lock);
    const uint32_t at = uint32_t(static_cast<uint8_t*>(memory) - sharedRam.data());
    for (auto it = sram.begin(); it != sram.end(); ++it)
        if (it->first == at) {
            sram.erase(it);
            return;
        }
    abort();
}

// Checks the range of the shared RAM only, not whether SramAlloc handed the block out.
uint8_t* KEdma::Memory(uint32_t bus, size_t size) {
    if (bus < SharedRamBase || bus - SharedRamBase + size > SharedRamSize)
        return nullptr;
    return sharedRam.data() + (bus - SharedRamBase);
}

size_t KEdma::SramAllocations() {
    std::lock_guard<std::mutex> hold(lock);
    return sram.size();
}

bool KEdma::ChannelAllocated(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    return channel < Channels && channels[channel].allocated;
}

bool KEdma::ChannelStarted(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    return channel < Channels && channels[channel].started;
}

int KEdma::ChannelQueue(unsigned channel) {
    std::lock_guard<std::mutex> hold(lock);
    // An unknown channel throws std::out_of_range here, whereas the two queries above answer
    // false.
    return channels.at(channel).queue;
}

size_t KEdma::SlotsAllocated() {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    // The channels' own sets are not counted, because AllocSlot marks only slots above them.
    for (bool used : slots)
        n += used;
    return n;
}

}  // namespace soc
