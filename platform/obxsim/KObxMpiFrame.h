#pragma once
// The framing of MPI commands at a simulated line chip: a write command is
// followed by its data bytes, a read command by the bytes the chip clocks
// out. One frame per chip, used under the chip's own lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace obxsim {

struct KObxMpiFrame {
    enum Step { DataByte, WriteComplete, NewCommand, ReadCutShort };

    // A byte sent to the chip: part of the write under way, the byte that
    // completes it (command and data hold it), or a new command (after an
    // unfinished read, which is dropped).
    Step Take(uint8_t byte) {
        if (command >= 0) {
            data.push_back(byte);
            return data.size() == expected ? WriteComplete : DataByte;
        }
        if (answer.empty())
            return NewCommand;
        answer.clear();
        return ReadCutShort;
    }
    // A write of length data bytes begins; true when it needs none.
    bool Begin(uint8_t writeCommand, size_t length) {
        command = writeCommand;
        expected = length;
        data.clear();
        return length == 0;
    }
    // The write just completed; the frame waits for a command again.
    uint8_t Done() {
        const uint8_t done = uint8_t(command);
        command = -1;
        return done;
    }
    // The next byte of a read; false when there is none.
    bool Next(uint8_t& byte) {
        if (answer.empty())
            return false;
        byte = answer.front();
        answer.pop_front();
        return true;
    }

    int command = -1;
    size_t expected = 0;
    std::vector<uint8_t> data;
    std::deque<uint8_t> answer;
};

}  // namespace obxsim
