/*
 * Collects command bytes in caller storage and sends them over the bridge as one transfer. Append
 * and WriteTrunkRegister fill the batch, Send or Flush passes it on, and Answer reads the reply.
 * The page remembered per link describes the bytes now in the batch, so Reset clears both
 * together.
 */
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"

#include <cstring>

#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"

namespace {
// Room a register write may take: page selection and write.
constexpr uint32_t kTrunkWriteRoom = 16;
constexpr uint8_t kFramerWrite = 0x69, kWindowRegister = 0x10;
}  // namespace

uint32_t FpgaSendCommand(uint32_t length, const uint8_t* bytes, bool trace) {
    return FpgaBridge::Transfer(length, bytes, nullptr, trace);
}

// The reply starts out pointing at the storage itself, so Send lets the answers land on the
// commands.
FpgaCommandBuffer::FpgaCommandBuffer(uint8_t* storage, uint32_t capacity)
    : capacity(capacity), begin(storage), cursor(storage), reply(storage) {
    Reset();
}

void FpgaCommandBuffer::Reset() {
    cursor = begin;
    for (int16_t& selected : page)
        selected = -1;
}

uint32_t FpgaCommandBuffer::Send() {
    return SendTo(reply);
}

uint32_t FpgaCommandBuffer::SendTo(uint8_t* replyBuffer) {
    const uint32_t status = FpgaBridge::Transfer(Length(), begin, replyBuffer, false);
    if (status != FpgaSuccess)
        FpgaStatus(status);
    return status;
}

// False also stands for an empty batch, where nothing is sent. A failed batch is emptied too, so
// the next Flush does not send its commands again.
bool FpgaCommandBuffer::Flush() {
    if (cursor == begin)
        return false;
    const uint32_t status = Send();
    Reset();
    return status == FpgaSuccess;
}

bool FpgaCommandBuffer::Append(std::initializer_list<uint8_t> bytes) {
    return Append(bytes.begin(), uint32_t(bytes.size()));
}

bool FpgaCommandBuffer::Append(const uint8_t* bytes, uint32_t count) {
    // Subtracting from the capacity keeps a huge count from wrapping a sum and passing the check.
    if (count > capacity - Length()) {
        DeviceLogFormat(FpgaCommandSet::error,
                        "command of %u bytes does not fit the batch (%u of %u used)", count,
                        Length(), capacity);
        return false;
    }
    memcpy(cursor, bytes, count);
    cursor += count;
    return true;
}

uint8_t FpgaCommandBuffer::Answer(uint32_t position) const {
    return position < capacity ? reply[position] : kFpgaAnswer;
}

void FpgaCommandBuffer::WriteTrunkRegister(int link, int reg, uint8_t value) {
    if (link < 0 || link >= kFpgaPagedLinks) {
        DeviceLogFormat(FpgaCommandSet::error,
                        "trunk register write of link %d refused: batches serve links 0 to 3",
                        link);
        return;
    }
    FpgaTrunkCommandSet& trunk = FpgaTrunkV2CommandSet::Ref();
    // Must come before the page comparison: Flush forgets the pages, and the write would otherwise
    // enter the new batch without its page selection.
    if (Length() + kTrunkWriteRoom >= capacity)
        Flush();
    const int selected = (reg & 0xF0) >> 4;
    if (selected != page[link]) {
        trunk.AppendPageSelect(*this, link, selected);
        page[link] = int16_t(selected);
    }
    Append(
        {kFramerWrite, trunk.FramerAddress(link), uint8_t((reg & 0x0F) | kWindowRegister), value});
}

// A refused link leaves the batch empty, so Flush returns false.
bool FpgaWriteTrunkRegister(int link, int reg, uint8_t value) {
    uint8_t storage[kTrunkWriteRoom];
    FpgaCommandBuffer batch(storage, sizeof storage);
    batch.WriteTrunkRegister(link, reg, value);
    const bool sent = batch.Flush();
    batch.Reset();
    return sent;
}
