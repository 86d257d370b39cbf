#pragma once
// The received-audio cushion of a TDM session: a ring of whole TDM buffers
// with lap-bit cursors. Slots keep their sample bytes between laps, so that
// a steady stream reuses them instead of allocating per buffer.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/BufferPointer.h"
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"

namespace riviz {

class KTdmJitterRing {
public:
    explicit KTdmJitterRing(uint32_t slots) : shape(1, slots), storage(slots) {}

    uint32_t Fill() const { return shape.Used(reader, writer); }
    bool Full() const { return shape.Free(reader, writer) == 0; }
    uint32_t Capacity() const { return shape.Capacity(); }

    // The slot a new buffer is written into; Commit makes it readable.
    KClientTdmBuffer& WriteSlot() { return storage[rozozi::BufferPointer::Index(writer)]; }
    void Commit() { writer = shape.Advance(writer, 1); }
    // Appends a copy of the buffer; a full ring raises "BufferFull".
    void Append(const KClientTdmBuffer& buffer) {
        if (Full())
            throw rozozi::GenericWriterTraits::BufferFull();
        KClientTdmBuffer& slot = WriteSlot();
        slot.firstDimension = buffer.firstDimension;
        slot.secondDimension = buffer.secondDimension;
        slot.samples.Assign(buffer.samples.GetData(), buffer.samples.GetSize());
        Commit();
    }
    // Hands the oldest buffer to the caller, whose bytes the slot keeps for
    // a later lap. False when the ring is empty.
    bool TakeOldest(KClientTdmBuffer& to) {
        if (Fill() == 0)
            return false;
        KClientTdmBuffer& slot = storage[rozozi::BufferPointer::Index(reader)];
        to.firstDimension = slot.firstDimension;
        to.secondDimension = slot.secondDimension;
        to.samples.Swap(slot.samples);
        reader = shape.Advance(reader, 1);
        return true;
    }

private:
    rozozi::BufferDescriptor shape;
    std::vector<KClientTdmBuffer> storage;
    // One thread at a time under the session's lock: plain positions.
    uint32_t reader = 0;
    uint32_t writer = 0;
};

}  // namespace riviz
