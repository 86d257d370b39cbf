/*
 * Plays the FPGA's configuration handshake by working out pin levels in the chip's pin responders.
 * A read of INIT while PROGRAM is low marks how far the port's byte record has come, and reads of
 * DONE then judge only the bytes after that mark.
 */
#include "platform/obxsim/KObxFpga.h"

#include <sstream>

#include "platform/soc/KSoc.h"

namespace obxsim {

void KObxFpga::Wire(soc::KSoc& socChip) {
    chip = &socChip;
    chip->Pin(kInit).responder = [this] { return Init(); };
    chip->Pin(kGsmInit).responder = [this] { return Init(); };
    chip->Pin(kDone).responder = [this] { return Done(); };
}

std::string KObxFpga::Tag(const std::string& name, size_t bytes) {
    // The tag counts itself: find the length whose text keeps the total.
    std::string tag;
    // With name x and 90 bytes behind the tag, the totals tried are 90, 102 and 103; the last
    // gives a 13-byte tag, and 13 + 90 is 103.
    for (size_t total = bytes;;) {
        tag = "obxsim " + name + " " + std::to_string(total) + "\n";
        if (tag.size() + bytes == total)
            return tag;
        total = tag.size() + bytes;
    }
}

int KObxFpga::Init() {
    std::lock_guard<std::mutex> hold(lock);
    if (chip->Pin(kProgram).level != 0)
        return 1;
    cleared = chip->mcasp.GpioBytes(0).size();
    personality.clear();
    return 0;
}

int KObxFpga::Done() {
    std::lock_guard<std::mutex> hold(lock);
    const std::vector<uint8_t> sent = chip->mcasp.GpioBytes(0);
    if (chip->Pin(kProgram).level == 0 || sent.size() < cleared)
        return 0;
    const std::string stream(sent.begin() + long(cleared), sent.end());
    std::istringstream tag(stream.substr(0, stream.find('\n')));
    std::string word, name;
    size_t bytes = 0;
    if (stream.find('\n') == std::string::npos || !(tag >> word >> name >> bytes) ||
        word != "obxsim" || stream.size() < bytes)
        return 0;
    // The name is taken here, so Personality stays empty until DONE has been read high.
    personality = name;
    return 1;
}

std::string KObxFpga::Personality() {
    std::lock_guard<std::mutex> hold(lock);
    return personality;
}

}  // namespace obxsim
