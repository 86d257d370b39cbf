/*
 * Builds and sends a standing batch of register reads and serves register values from its last
 * reply. The first Get reads a register directly and queues it through Add under the mutex; later
 * ones take its byte from the reply that Execute refreshes. When the batch is full, Get lets
 * Rebuild pack it and tries once more. Add, Rebuild and Empty take no lock themselves, so a caller
 * that shares the reader must hold the mutex.
 */
#include "board/Arch/DaVinci/FpgaBurstReader.h"

#include <cstring>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"

namespace {
constexpr uint8_t kFramerWrite = 0x69, kFramerRead = 0xE1, kFetch = 0x89, kCollisionCheck = 0xA9;
constexpr uint8_t kPageRegister = 0x00, kWindowRegister = 0x10;
// Room a read needs: with a page selection, or without one.
constexpr uint32_t kPagedReadRoom = 22, kReadRoom = 20;
constexpr uint32_t kTrailer = 3;

bool Queueable(int link, int reg) {
    return link >= 0 && link < kFpgaPagedLinks && reg >= 0 && reg < FpgaBurstReader::kRegisters;
}
}  // namespace

FpgaBurstReader::FpgaBurstReader() : begin(send), cursor(send), reply(replies) {
    // Nothing has answered yet.
    memset(replies, kFpgaAnswer, sizeof replies);
    Empty();
}

FpgaBurstReader::~FpgaBurstReader() {
    Empty();
}

// Position 0 can stand for "not queued" because the first answer of a batch sits at byte 10. A
// page of -1 forces a page selection before the link's next read.
void FpgaBurstReader::Empty() {
    cursor = begin;
    used = 0;
    for (int16_t& selected : page)
        selected = -1;
    for (auto& link : positions)
        for (std::atomic<int16_t>& position : link)
            position.store(0, std::memory_order_relaxed);
}

void FpgaBurstReader::Clear() {
    rozozi::KContextMutex hold(mutex);
    Empty();
}

int FpgaBurstReader::Position(int link, int reg) const {
    return Queueable(link, reg) ? positions[link][reg].load(std::memory_order_relaxed) : 0;
}

uint8_t FpgaBurstReader::Answer(int position) const {
    return position >= 0 && uint32_t(position) < capacity ? reply[position] : kFpgaAnswer;
}

// In an empty batch, register 0x23 selects page 2 in bytes 0 to 3 and reads window address 0x13 in
// bytes 4 to 10; the trailer fills 11 to 13 and the result is 10. Register 0x25 of the same link
// then needs no selection: its read starts at 11, over the old trailer, and answers at 17.
int FpgaBurstReader::Add(int link, int reg) {
    if (!Queueable(link, reg))
        return 0;
    FpgaTrunkCommandSet& trunk = FpgaTrunkV2CommandSet::Ref();
    const int selected = (reg & 0xF0) >> 4;
    const uint8_t framer = trunk.FramerAddress(link);
    const uint32_t length = uint32_t(cursor - begin);
    uint8_t* at = begin + used;
    if (selected != page[link]) {
        if (length + kPagedReadRoom > capacity)
            return 0;
        page[link] = int16_t(selected);
        const uint8_t select[] = {kFramerWrite, framer, kPageRegister, uint8_t(selected)};
        at = std::copy(select, select + sizeof select, at);
    } else if (length + kReadRoom > capacity) {
        return 0;
    }
    const uint8_t read[] = {kFramerRead, framer,     uint8_t((reg & 0x0F) | kWindowRegister), 0, 0,
                            kFetch,      kFpgaAnswer};
    at = std::copy(read, read + sizeof read, at);
    used = uint32_t(at - begin);
    const uint8_t trailer[kTrailer] = {kCollisionCheck, 0, kFpgaAnswer};
    cursor = std::copy(trailer, trailer + kTrailer, at);
    const int position = int(used) - 1;
    positions[link][reg].store(int16_t(position), std::memory_order_relaxed);
    return position;
}

// Going through the registers in order puts those of one page side by side, so they share a
// selection: reads of 0x12, 0x25 and 0x13 on one link take 33 bytes in that order, but 29 once
// sorted. After false the batch is only partly filled, and Get empties it.
bool FpgaBurstReader::Rebuild() {
    int16_t queued[kFpgaPagedLinks][kRegisters];
    for (int link = 0; link < kFpgaPagedLinks; ++link)
        for (int reg = 0; reg < kRegisters; ++reg)
            queued[link][reg] = positions[link][reg].load(std::memory_order_relaxed);
    // The values of the last burst move with their registers, so that the
    // cached reads stay right until the next burst.
    const std::vector<uint8_t> last(reply, reply + capacity);
    Empty();
    for (int link = 0; link < kFpgaPagedLinks; ++link)
        for (int reg = 0; reg < kRegisters; ++reg) {
            if (queued[link][reg] == 0)
                continue;
            const int position = Add(link, reg);
            if (position == 0) {
                DeviceLog(FpgaCommandSet::note,
                          "unable to re-add register for burst read, memory corruption?");
                return false;
            }
            reply[position] = last[size_t(queued[link][reg])];
        }
    return true;
}

bool FpgaBurstReader::Execute() {
    // The queue does not change under a running burst.
    rozozi::KContextMutex hold(mutex);
    if (cursor == begin)
        return true;
    const uint32_t length = uint32_t(cursor - begin);
    const uint32_t status = FpgaBridge::Transfer(length, begin, reply, false);
    if (status != FpgaSuccess) {
        DeviceLogFormat(FpgaCommandSet::error, "unable to execute burst read: %u", status);
        return false;
    }
    int chip = 0;
    // The collision answer is the trailer's last byte, at used + 2. As length is used + 3, the
    // loop runs once; an answer other than 0 is logged but does not make the result false.
    for (uint32_t at = used + 2; at < length; at += kTrailer, ++chip) {
        const uint8_t answer = Answer(int(at));
        if (at >= capacity || answer != 0)
            DeviceLogFormat(FpgaCommandSet::error, "colisao no burst read (chip=%d,at=%u)! [0x%X]",
                            chip, at, answer);
    }
    return true;
}

uint8_t FpgaRegisterCache::Get(FpgaBurstReader& reader, int link, int reg) {
    const int queued = reader.Position(link, reg);
    if (queued != 0)
        return reader.Answer(queued);
    const uint8_t value = FpgaTrunkV2CommandSet::Ref().ReadRegister(link, reg);
    if (!Queueable(link, reg))
        return value;
    rozozi::KContextMutex hold(reader.mutex);
    // Another thread may have queued the register between the first lookup and the lock, so a
    // second look avoids a duplicate entry.
    int position = reader.Position(link, reg);
    if (position == 0)
        position = reader.Add(link, reg);
    if (position == 0 && reader.Rebuild())
        position = reader.Add(link, reg);
    if (position == 0) {
        // Nothing may point into the reply of a batch that is gone.
        reader.Empty();
        DeviceLogFormat(FpgaCommandSet::warn,
                        "full buffer while appending [%d:%d], clearing buffer", link, reg);
        return value;
    }
    // Seeds the reply, so that Get returns this value until a burst replaces it.
    reader.reply[position] = value;
    return value;
}
