#pragma once
// The module's DSP as its SPI bus and reset line see it, a 16-bit SPI
// slave:
// - held in reset (DspReset, GPIO 90, low) it forgets its program and
//   answers nothing;
// - out of reset it takes only a loader stream (spidev writes): a kernel of
//   768 words, blocks of tags 1 to 8, a final block of tag 0; a block of any
//   other tag is refused (logged) and the DSP stays silent;
// - booted, each exchange of 2047 words is read as command records up to
//   the terminating zero word, every command kept; the answer is the next
//   scripted event frame, else, when the exchange asked for the firmware
//   version (0x00FF) and a version is set, 10FF major minor build, else an
//   empty frame.
// Anything it does not model (a command code it does not know, an exchange
// of another length) is logged and kept as an error.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/obxsim/KObxLdr.h"
#include "platform/obxsim/KObxMfcDetector.h"

namespace soc {
class KSoc;
}

namespace obxsim {

struct KDspVersion {
    uint16_t major = 2;
    uint16_t minor = 0;
    uint16_t build = 0;
};

class KObxToneRenderer;

class KObxDsp {
public:
    static constexpr unsigned kReset = 90;
    static constexpr size_t kFrameWords = 2047;

    // Follows the reset line on the chip.
    void Wire(soc::KSoc& chip);
    // Where the tone generation commands also go, as sound (none: nowhere);
    // set before the exchanges start.
    KObxToneRenderer* renderer = nullptr;
    // The input of a DSP channel carries what another DSP channel sends
    // (the FPGA's switch and a cable between two links): its MFC receivers,
    // once the DSP is told to run them, hear the renderer's sound of that
    // channel, and every exchange reports a signal that starts (EV_SIGNAL_IN)
    // or ends (EV_SIGNAL_OUT) in its event frame.
    void Hear(uint32_t input, uint32_t output);

    // The bytes of one spidev write (the loader stream).
    void Load(const uint8_t* bytes, size_t size);
    // One full-duplex message of size bytes; rx may be null.
    void Exchange(const uint8_t* tx, uint8_t* rx, size_t size);

    // The version the DSP reports; none: it never answers the request.
    void SetFirmware(std::optional<KDspVersion> version);
    // A raw frame (header first) for one later exchange, in order.
    void Script(std::vector<uint16_t> frame);
    // An event frame: the records' word count, then the records.
    static std::vector<uint16_t> Frame(const std::vector<uint16_t>& records);

    bool Booted();
    // The word counts of the loader writes and the blocks taken since the
    // last reset.
    std::vector<size_t> LoaderWrites();
    std::vector<KLdrBlock> Blocks();
    // The commands of each exchange that carried any, with its number
    // (counted from 1 since the boot; kept over a reset until the next boot).
    struct Exchanged {
        size_t number;
        std::vector<std::vector<uint16_t>> commands;
    };
    std::vector<Exchanged> Commands();
    size_t Exchanges();
    std::vector<std::string> Errors();
    // Waits (real time, at most ms) until n exchanges have run since boot.
    bool AwaitExchanges(size_t n, unsigned ms);

private:
    void ResetLine(int level);
    void TakeLoaderWord(uint16_t word);
    void Fail(const std::string& text);
    std::vector<std::vector<uint16_t>> ReadCommands(const std::vector<uint16_t>& words,
                                                    bool& versionAsked);
    void TakeDetectionCommand(const std::vector<uint16_t>& command);
    // The MFC signals that started or ended since the last exchange.
    std::vector<uint16_t> MfcRecords();

    struct KReceiver {
        bool forward = false, backward = false;
        uint32_t heard = 0;
        KObxMfcRecognition recognition;
    };
    std::map<uint32_t, uint32_t> hears;
    std::map<uint32_t, KReceiver> receivers;

    enum class Loader { Kernel, Header, Data, Booted, Refused };

    std::mutex lock;
    std::condition_variable exchanged;
    bool inReset = false;
    Loader loader = Loader::Kernel;
    size_t remaining = KObxLdr::KernelWords;
    KLdrBlock block;
    std::vector<uint16_t> header;
    std::vector<size_t> writes;
    std::vector<KLdrBlock> blocks;
    std::optional<KDspVersion> firmware = KDspVersion{};
    std::deque<std::vector<uint16_t>> scripted;
    std::vector<Exchanged> commands;
    size_t exchanges = 0;
    std::vector<std::string> errors;
};

}  // namespace obxsim
