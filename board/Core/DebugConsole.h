#pragma once
// The debug console on standard input (console mode), and the same word
// commands handed over by the host's DIRECT_COMMAND. Output goes to the
// module's standard output and error streams, never back to the host.
//
// The console only calls operations that the engines own; ConsoleEngines is
// the list of them, so that the tests can stand in for the hardware.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/kstring.h"
#include "board/Core/BoardLoggers.h"

namespace KRiviz {
class KLinkConfig;
}

// Every operation a console command reaches, with the board's counts that
// bound the numbers typed at the console.
class ConsoleEngines {
public:
    virtual ~ConsoleEngines() = default;

    // The installed engines (the real ones unless a test installed others).
    static ConsoleEngines& Current();
    // Null: the real engines again.
    static void Install(ConsoleEngines* engines);

    virtual uint32_t LinkCount();
    virtual uint32_t ModemCount();

    virtual void Trace(const std::string& text);
    virtual void Reboot();

    virtual uint8_t ReadRegister(uint32_t link, uint32_t reg);
    virtual void WriteRegister(uint32_t link, uint32_t reg, uint8_t value);
    virtual void StartLink(uint32_t link);
    virtual void StopLink(uint32_t link);
    virtual void ConfigureLink(uint32_t link, const KRiviz::KLinkConfig& config);
    virtual void ClearLinkErrors(uint32_t link);
    virtual void SetLineImpedance(uint32_t link, uint32_t index);
    virtual void SendHdlc(uint32_t link, const uint8_t* frame, uint32_t length);
    virtual void CASSetLineState(uint32_t link, uint32_t channel, uint32_t bits);

    virtual void ModemControl(uint32_t modem, uint32_t operation);
    virtual void ModemSendAT(uint32_t modem, const std::string& text);

    // The FPGA command stream: false when the bytes do not fit one batch.
    virtual bool SendFpga(const std::vector<uint8_t>& bytes);

    enum class Detector { MfcHi, MfcLo, Dtmf };
    virtual void GenerateTone(uint16_t channel, uint16_t frequency, uint16_t level);
    virtual void SendDtmf(uint16_t channel, char digit);
    virtual void Detection(Detector detector, uint16_t channel, bool enable);
    // Appends raw words to the DSP command area for its next transfer;
    // false (nothing appended) when they do not fit the room left.
    virtual bool QueueDspWords(const std::vector<uint16_t>& words);

    virtual void FXSRingControl(uint32_t line, uint32_t on);
    virtual void FXOHookControl(uint32_t line, uint32_t hook);
    // Per-link initialisation of the E1 echo canceller on links 0 to 3.
    virtual void ReinitializeEchoCancellers();
};

class Commands {
public:
    using Args = std::vector<rozozi::kstring>;
    using Handler = void (Commands::*)(const Args&);

    // A word of the command tree: its followers and the command it ends.
    struct CommandNode {
        std::map<rozozi::kstring, std::unique_ptr<CommandNode>> children;
        Handler handler = nullptr;
    };

    static Commands& instance();

    // The single-key commands: true when the line's first character is one.
    bool HandleKey(const std::string& line);
    // The word commands: true when a command ran.
    bool Dispatch(const std::string& line);

    bool running = true;
    uint32_t selectedTrunk = 0;
    uint32_t selectedModem = 0;
    // The line tests' toggles and the CAS test's channel offset.
    bool fxsRing = true;
    bool fxoHook = false;
    uint32_t casOffset = 0;

    static const KLogChannel trace;

    void help(const Args&);
    void reboot(const Args&);
    void modemId(const Args&);
    void trunkId(const Args&);
    void testHDLC(const Args&);
    void testCAS(const Args&);
    void testFXS(const Args&);
    void testFXO(const Args&);
    void fpgaRaw(const Args&);
    void trunkRead(const Args&);
    void trunkWrite(const Args&);
    void trunkStart(const Args&);
    void trunkStop(const Args&);
    void trunkConfig(const Args&);
    void trunkClear(const Args&);
    void trunkImpedance(const Args&);
    void modemEnable(const Args&);
    void modemDisable(const Args&);
    void modemPowerOn(const Args&);
    void modemPowerOff(const Args&);
    void modemAT(const Args&);
    void dspGenTone(const Args&);
    void dspGenDtmf(const Args&);
    void dspMfcHiEnable(const Args&);
    void dspMfcHiDisable(const Args&);
    void dspMfcLoEnable(const Args&);
    void dspMfcLoDisable(const Args&);
    void dspDtmfEnable(const Args&);
    void dspDtmfDisable(const Args&);
    void dspRaw(const Args&);
    void fxoHookOn(const Args&);
    void fxoHookOff(const Args&);
    void fxsRingOn(const Args&);
    void fxsRingOff(const Args&);
    void vecInit(const Args&);

private:
    // One per process, through instance().
    Commands();

    void Register(const std::vector<const char*>& words, Handler handler);
    void Detection(const Args& args, ConsoleEngines::Detector detector, bool enable);
    void ModemOperation(uint32_t operation);
    // An FXS ring or FXO hook command on the line its argument names.
    void LineOperation(const Args& args, bool fxs, uint32_t value);
    // The selected trunk or modem, or a given link, when the board has it;
    // otherwise a refusal on standard error.
    bool KnownLink(uint32_t link);
    bool KnownModem(uint32_t modem);

    CommandNode root;
};

// Reads command lines until the end of the input or a line starting with
// "q"; returns when the console ends.
void RunConsole();
// Runs the text of a DIRECT_COMMAND as a word command; "help" does nothing.
void RunDirectCommand(const std::string& line);
