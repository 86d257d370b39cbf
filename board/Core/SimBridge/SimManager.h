#pragma once
// The bridge between a modem's FPGA SIM interface and a remote SIM card:
// one thread that carries the SIM interface's traffic over a pseudo-terminal
// to the SIM client program, and the client's lines to and from the SIM
// server over TCP. The module constructs none; a modem bridged to a remote
// SIM server would own one.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "board/Core/BoardLoggers.h"

namespace rozozi {
class KClientSocket;
}

// The FPGA SIM interface operations the bridge uses, for one modem.
class SimInterface {
public:
    virtual ~SimInterface() = default;
    // The FPGA's GSM command set.
    static SimInterface& Real();

    virtual void PowerOn(uint32_t modem);
    virtual void PowerOff(uint32_t modem);
    virtual void Select(uint32_t modem, int value);
    virtual void Configure(uint32_t modem, int value);
    virtual void Reset(uint32_t modem);
    virtual int ReadFlag27(uint32_t modem);
    virtual int ReadFlag28(uint32_t modem);
    // The bytes waiting; flags bit 0 and bit 1 as the FPGA reports them.
    virtual uint8_t ReadCounters(uint32_t modem, int& flags);
    virtual void ReadStatus(uint32_t modem, int& flags);
    virtual void Read(uint32_t modem, uint32_t length, uint8_t* buffer);
    virtual void Write(uint32_t modem, uint32_t length, const uint8_t* data);
};

class SimManager {
public:
    // Where the client program and the device link live (the module's own
    // places unless a test moves them).
    struct Places {
        std::string clientProgram = "/usr/bin/csimclient";
        std::string devicePrefix = "/dev/simcard";
        bool modemDeviceIsLeon = false;
    };

    SimManager(uint32_t modem, const std::string& serverAddress, uint16_t serverPort);
    SimManager(uint32_t modem, const std::string& serverAddress, uint16_t serverPort,
               const Places& places, SimInterface& sim);
    ~SimManager();
    SimManager(const SimManager&) = delete;
    SimManager& operator=(const SimManager&) = delete;

    // Stops the client, so that its next start passes the new value.
    void SetClientArgument(int value);

    bool IsConnected();
    bool IsClientRunning();
    bool IsSimReady();
    bool Pause();

    const std::string& DevicePath() const { return devicePath; }

    static void* ThreadInit(void* bridge);

    static const KLogChannel error;
    static const KLogChannel warn;
    static const KLogChannel info;
    static const KLogChannel note;
    static const KLogChannel trace;

private:
    // The fuzz target drives the line handlers one by one.
    friend struct SimManagerFuzzAccess;

    static constexpr size_t ServerBufferSize = 1275;
    // What only the bridge thread touches.
    struct LoopState {
        // The server side.
        char server[ServerBufferSize];
        size_t serverLength = 0;
        bool firstData = false;
        // The client side.
        std::string clientLeftover;
        // The SIM device protocol parser: 0 idle, else the command collecting
        // digits ('h' for a data byte).
        char command = 0;
        size_t digits = 0;
        size_t needed = 0;
        std::vector<uint8_t> decoded;
        std::vector<uint8_t> dataBlock;
        std::vector<uint8_t> atr;
        bool atrSet = false;
        uint32_t retry = 0;
        // Reset tracking.
        bool waitForOn = false;
        bool pdEnabled = false;
        bool forcedCheck = false;
        bool atFlag = false;
        bool stopClient = false;
    };

    void Loop();
    void Pump(LoopState& state);
    int StartClient(int value);
    void StopClient();
    bool ClientAlive();
    void CloseSocket();
    void Log(const KLogChannel& channel, const std::string& text);
    // Writes a reply on the pseudo-terminal.
    void Reply(const std::string& text);

    bool ReadServerLine(LoopState& state, std::string& line);
    bool HandleClientOutput(LoopState& state);
    void HandleClientLine(LoopState& state, const std::string& line);
    void HandleControl(LoopState& state, const std::string& line);
    void TrackReset(LoopState& state);
    void ReceiveFromSim(LoopState& state);
    void ReadDevice(LoopState& state);
    void ParseDevice(LoopState& state, char c);
    void Command(LoopState& state, char command, const std::vector<uint8_t>& bytes);

    rozozi::KThreadMutex stateLock;
    rozozi::KThreadMutex deviceLock;
    std::unique_ptr<rozozi::KClientSocket> socket;
    std::string serverAddress;
    rozozi::KSemaphore finished;
    uint16_t serverPort;
    uint32_t modem;
    Places places;
    SimInterface& sim;
    bool connected = false;
    bool clientRunning = false;
    std::atomic<bool> running{true};
    bool simActive = false;
    std::atomic<bool> paused{true};
    pid_t clientPid = -1;
    int fromClient = -1;
    int toClient = -1;
    int terminal = -1;
    int clientArgument = 0;
    std::string devicePath;
};
