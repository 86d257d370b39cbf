#include "board/Core/SimBridge/SimManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Core/SystemInfo.h"

// ---------------------------------------------------------------------------
// The FPGA's SIM interface.

SimInterface& SimInterface::Real() {
    static SimInterface real;
    return real;
}

void SimInterface::PowerOn(uint32_t modem) {
    FpgaGsmCommandSet::Ref().SimPowerOn(int(modem));
}
void SimInterface::PowerOff(uint32_t modem) {
    FpgaGsmCommandSet::Ref().SimPowerOff(int(modem));
}
void SimInterface::Select(uint32_t modem, int value) {
    FpgaGsmCommandSet::Ref().SimSelect(int(modem), value);
}
void SimInterface::Configure(uint32_t modem, int value) {
    FpgaGsmCommandSet::Ref().SimConfigure(int(modem), value);
}
void SimInterface::Reset(uint32_t modem) {
    FpgaGsmCommandSet::Ref().SimReset(int(modem));
}
int SimInterface::ReadFlag27(uint32_t modem) {
    return FpgaGsmCommandSet::Ref().SimReadFlag27(int(modem));
}
int SimInterface::ReadFlag28(uint32_t modem) {
    return FpgaGsmCommandSet::Ref().SimReadFlag28(int(modem));
}
uint8_t SimInterface::ReadCounters(uint32_t modem, int& flags) {
    return FpgaGsmCommandSet::Ref().SimReadCounters(int(modem), flags);
}
void SimInterface::ReadStatus(uint32_t modem, int& flags) {
    FpgaGsmCommandSet::Ref().SimReadStatus(int(modem), flags);
}
void SimInterface::Read(uint32_t modem, uint32_t length, uint8_t* buffer) {
    FpgaGsmCommandSet::Ref().SimRead(int(modem), length, buffer);
}
void SimInterface::Write(uint32_t modem, uint32_t length, const uint8_t* data) {
    FpgaGsmCommandSet::Ref().SimWrite(int(modem), length, data);
}

// ---------------------------------------------------------------------------

const KLogChannel SimManager::error{&Monitor::MonitorLogger, klError};
const KLogChannel SimManager::warn{&Monitor::MonitorLogger, klWarning};
const KLogChannel SimManager::info{&Monitor::MonitorLogger, klInfo};
const KLogChannel SimManager::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel SimManager::trace{&Monitor::MonitorLogger, klInfo};

namespace {

constexpr size_t ClientLeftoverSize = 1021;
constexpr size_t DataBlockSize = 254;
constexpr size_t MaxDigits = 200;
constexpr size_t DeviceReadSize = 510;
constexpr int DefaultClientArgument = 605;

void Wait(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

uint8_t HexDigit(char c) {
    return uint8_t(c <= '9' ? c - '0' : c - 'A' + 10);
}

std::string Hex2(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

SimManager::SimManager(uint32_t modem, const std::string& serverAddress, uint16_t serverPort)
    : SimManager(modem, serverAddress, serverPort,
                 Places{"/usr/bin/csimclient", "/dev/simcard", SystemInfo::Ref().ModemDevice == 3},
                 SimInterface::Real()) {}

SimManager::SimManager(uint32_t modem, const std::string& serverAddress, uint16_t serverPort,
                       const Places& places, SimInterface& sim)
    : serverAddress(serverAddress),
      finished(0x100000),
      serverPort(serverPort),
      modem(modem),
      places(places),
      sim(sim),
      devicePath(places.devicePrefix + std::to_string(modem)) {
    sim.PowerOn(modem);
    if (!places.modemDeviceIsLeon)
        sim.Select(modem, 1);
    SetClientArgument(DefaultClientArgument);
    KHostSystem::StartThread(reinterpret_cast<void*>(&SimManager::ThreadInit), this);
}

SimManager::~SimManager() {
    if (running) {
        running = false;
        finished.Wait(10000);
    }
    {
        rozozi::KContextMutex hold(stateLock);
        if (connected)
            CloseSocket();
    }
    StopClient();
}

void SimManager::SetClientArgument(int value) {
    {
        rozozi::KContextMutex state(stateLock);
        rozozi::KContextMutex device(deviceLock);
        paused = true;
    }
    // The bridge thread needs both locks to stop the client.
    while (IsClientRunning())
        Wait(250);
    clientArgument = value;
    paused = false;
}

bool SimManager::IsConnected() {
    rozozi::KContextMutex hold(stateLock);
    return connected;
}

bool SimManager::IsClientRunning() {
    rozozi::KContextMutex hold(stateLock);
    return clientRunning;
}

bool SimManager::IsSimReady() {
    rozozi::KContextMutex state(stateLock);
    rozozi::KContextMutex device(deviceLock);
    return connected && clientRunning && simActive;
}

bool SimManager::Pause() {
    rozozi::KContextMutex state(stateLock);
    rozozi::KContextMutex device(deviceLock);
    paused = true;
    return true;
}

void* SimManager::ThreadInit(void* bridge) {
    SimManager* self = static_cast<SimManager*>(bridge);
    try {
        self->Loop();
    } catch (...) {
    }
    self->finished.Release();
    return nullptr;
}

void SimManager::Log(const KLogChannel& channel, const std::string& text) {
    DeviceLog(channel, "[" + std::to_string(modem) + text);
}

void SimManager::Reply(const std::string& text) {
    rozozi::KContextMutex hold(deviceLock);
    if (terminal >= 0 && write(terminal, text.data(), text.size()) < 0)
        Log(error, "] Error writing tty, " + std::string(std::strerror(errno)));
}

void SimManager::CloseSocket() {
    socket.reset();
    connected = false;
}

// ---------------------------------------------------------------------------
// The client program.

int SimManager::StartClient(int value) {
    if (clientRunning)
        return -1;
    unlink(devicePath.c_str());
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipe(in) != 0)
        return -1;
    if (pipe(out) != 0) {
        CloseFd(in[0]);
        CloseFd(in[1]);
        return -1;
    }
    const auto closePipes = [&] {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1]})
            CloseFd(*fd);
    };
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        Log(error, "] Error granting tty");
        closePipes();
        return -1;
    }
    if (grantpt(master) != 0)
        Log(error, "] Error granting tty access");
    if (unlockpt(master) != 0)
        Log(error, "] Error unlockin tty");
    termios settings{};
    tcgetattr(master, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    settings.c_cflag |= CREAD | CLOCAL;
    if (!SetNonBlocking(master))
        Log(error, "] Error setting fifo async");
    tcsetattr(master, TCSANOW, &settings);
    tcflush(master, TCIOFLUSH);
    const char* slave = ptsname(master);
    if (!slave || symlink(slave, devicePath.c_str()) != 0)
        Log(error, "] Error linking tty device");

    // Everything the child needs is made before the fork.
    const std::string argument = std::to_string(value);
    const std::string program = places.clientProgram;
    const char* argv[] = {program.c_str(), "-d", devicePath.c_str(), "-s", argument.c_str(),
                          "-l", "5", nullptr};
    char failure[160];
    std::snprintf(failure, sizeof failure, "log:1:Error starting csimclient[%u] [", modem);

    const pid_t pid = fork();
    if (pid < 0) {
        Log(error, "] Error forking application, " + std::string(std::strerror(errno)));
        closePipes();
        close(master);
        return -1;
    }
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Nothing else of the module (its sockets above all) goes with the
        // client.
        close_range(3, ~0U, 0);
        // By absolute path: the search path of the module is not trusted.
        execv(program.c_str(), const_cast<char* const*>(argv));
        const char* reason = std::strerror(errno);
        (void)!write(STDOUT_FILENO, failure, std::strlen(failure));
        (void)!write(STDOUT_FILENO, reason, std::strlen(reason));
        (void)!write(STDOUT_FILENO, "]\n", 2);
        _exit(255);
    }
    CloseFd(in[0]);
    CloseFd(out[1]);
    if (!SetNonBlocking(out[0]))
        Log(error, "] Error setting pipe in async");
    if (!SetNonBlocking(in[1]))
        Log(error, "] Error setting pipe out async");
    rozozi::KContextMutex state(stateLock);
    rozozi::KContextMutex device(deviceLock);
    fromClient = out[0];
    toClient = in[1];
    terminal = master;
    clientRunning = true;
    clientPid = pid;
    return pid;
}

bool SimManager::ClientAlive() {
    if (clientPid <= 0)
        return false;
    int status = 0;
    const pid_t ended = waitpid(clientPid, &status, WNOHANG);
    if (ended == 0)
        return true;
    if (ended < 0)
        Log(error, "] Error checking application state, " + std::string(std::strerror(errno)));
    else if (WIFSIGNALED(status))
        Log(warn, "] Application terminated with state " + std::to_string(status));
    // Reaped: the pid is not ours any more.
    if (ended == clientPid)
        clientPid = -1;
    return false;
}

void SimManager::StopClient() {
    rozozi::KContextMutex state(stateLock);
    rozozi::KContextMutex device(deviceLock);
    simActive = false;
    sim.PowerOn(modem);
    if (!clientRunning)
        return;
    if (ClientAlive()) {
        static const char quit[] = "control:quit\n";
        (void)!write(toClient, quit, sizeof quit - 1);
        // Up to a second for the client to go by itself.
        for (int waited = 0; waited < 1000 && ClientAlive(); waited += 10)
            Wait(10);
        if (clientPid > 0 && ClientAlive()) {
            kill(clientPid, SIGTERM);
            waitpid(clientPid, nullptr, 0);
        }
        clientPid = -1;
    }
    CloseFd(fromClient);
    CloseFd(toClient);
    CloseFd(terminal);
    clientRunning = false;
}

// ---------------------------------------------------------------------------
// The loop.

void SimManager::Loop() {
    LoopState state;
    while (running) {
        if (paused) {
            if (clientRunning)
                StopClient();
            Wait(250);
            continue;
        }
        if (!connected) {
            if (state.retry == 0) {
                rozozi::KContextMutex hold(stateLock);
                try {
                    auto fresh = std::make_unique<rozozi::KClientSocket>();
                    fresh->Open(serverAddress.c_str(), serverPort);
                    socket = std::move(fresh);
                    connected = true;
                    state.firstData = true;
                    state.serverLength = 0;
                    Log(trace, "] Trying to connect...");
                } catch (...) {
                    Log(trace, "] Trying to connect err...");
                    state.retry = 1;
                }
            } else if (++state.retry >= 30) {
                state.retry = 0;
            } else {
                Wait(1000);
            }
            continue;
        }
        if (!clientRunning) {
            Wait(250);
            if (StartClient(clientArgument) > 0) {
                state.command = 0;
                state.digits = 0;
                state.decoded.clear();
                state.dataBlock.clear();
                state.atr.clear();
                state.atrSet = false;
                sim.PowerOn(modem);
                sim.Reset(modem);
                sim.ReadFlag27(modem);
                state.waitForOn = false;
                state.pdEnabled = false;
                state.forcedCheck = false;
            } else {
                Log(error, "] Error Starting Sim Client");
                Wait(1000);
            }
            continue;
        }
        Pump(state);
    }
}

bool SimManager::ReadServerLine(LoopState& state, std::string& line) {
    if (!socket || !socket->IsConnected()) {
        rozozi::KContextMutex hold(stateLock);
        connected = false;
        return false;
    }
    try {
        const bool whole = std::memchr(state.server, '\n', state.serverLength) != nullptr;
        if (!whole && state.serverLength < ServerBufferSize && socket->WaitForData(250)) {
            const int got = socket->RawRead(state.server + state.serverLength,
                                            unsigned(ServerBufferSize - state.serverLength));
            if (got > 0) {
                if (state.firstData) {
                    state.firstData = false;
                    Log(trace, "] From sim server 0: " + std::string(state.server, size_t(got)) +
                                   ", size " + std::to_string(got));
                    return false;
                }
                state.serverLength += size_t(got);
            }
        }
    } catch (const std::exception& failure) {
        Log(error, std::string("] Error recv sserver sock ") + failure.what());
        rozozi::KContextMutex hold(stateLock);
        CloseSocket();
        return false;
    }
    const char* end = static_cast<const char*>(std::memchr(state.server, '\n', state.serverLength));
    if (!end) {
        if (state.serverLength == ServerBufferSize) {
            Log(error, "] Error, server line too long, dropped");
            state.serverLength = 0;
        }
        return false;
    }
    const size_t length = size_t(end - state.server);
    line.assign(state.server, length);
    state.serverLength -= length + 1;
    std::memmove(state.server, end + 1, state.serverLength);
    return true;
}

void SimManager::Pump(LoopState& state) {
    state.stopClient = false;
    std::string line;
    const bool fromServer = ReadServerLine(state, line);
    if (ClientAlive()) {
        if (fromServer) {
            const std::string text = "simcp:" + line + "\n";
            rozozi::KContextMutex hold(deviceLock);
            if (write(toClient, text.data(), text.size()) < 0)
                Log(error, "] Error processing data line");
        }
    } else {
        sim.PowerOn(modem);
        state.stopClient = true;
    }
    const bool toServer = HandleClientOutput(state);
    TrackReset(state);
    ReceiveFromSim(state);
    ReadDevice(state);
    if (state.stopClient)
        StopClient();
    if (!fromServer && !toServer && state.clientLeftover.empty())
        Wait(10);
}

bool SimManager::HandleClientOutput(LoopState& state) {
    char buffer[ClientLeftoverSize];
    ssize_t got = 0;
    {
        rozozi::KContextMutex hold(deviceLock);
        if (fromClient >= 0)
            got = read(fromClient, buffer, sizeof buffer);
    }
    if (got <= 0)
        return false;
    state.clientLeftover.append(buffer, size_t(got));
    bool sent = false;
    size_t end;
    while ((end = state.clientLeftover.find('\n')) != std::string::npos) {
        const std::string line = state.clientLeftover.substr(0, end);
        state.clientLeftover.erase(0, end + 1);
        if (line.rfind("simcp:", 0) == 0)
            sent = sent || line.size() > 6;
        HandleClientLine(state, line);
    }
    if (state.clientLeftover.size() >= ClientLeftoverSize) {
        Log(error, "] Error, parse leftover too big");
        state.clientLeftover.clear();
    }
    return sent;
}

void SimManager::HandleClientLine(LoopState& state, const std::string& line) {
    if (line.rfind("simcp:", 0) == 0) {
        if (line.size() <= 6)
            return;
        rozozi::KContextMutex hold(stateLock);
        if (!connected || !socket)
            return;
        const std::string text = line.substr(6) + "\n";
        try {
            if (socket->RawWrite(text.data(), unsigned(text.size())) < text.size())
                Log(error, "] Error send simserver sock, partial send");
        } catch (const std::exception& failure) {
            Log(error, std::string("] Error send simserver sock ") + failure.what());
        }
    } else if (line.rfind("control:", 0) == 0) {
        try {
            HandleControl(state, line);
        } catch (...) {
            Log(error, "] Error processing control digit");
        }
    } else if (line.rfind("log:", 0) == 0) {
        Log(trace, "] CSimClient> " + line);
    } else {
        Log(error, "] Invalid opcode from csimclient, " + line);
    }
}

void SimManager::HandleControl(LoopState& state, const std::string& line) {
    const int code = std::atoi(line.substr(8, 3).c_str());
    switch (code) {
    case 1:
        sim.ReadFlag27(modem);
        sim.Reset(modem);
        state.waitForOn = true;
        state.pdEnabled = true;
        Log(trace, "] Checking PD enabled");
        Log(trace, "srt1 " + std::to_string(sim.ReadFlag28(modem)));
        sim.PowerOff(modem);
        Log(trace, "srt2 " + std::to_string(sim.ReadFlag28(modem)));
        {
            rozozi::KContextMutex hold(deviceLock);
            simActive = true;
        }
        state.forcedCheck = true;
        break;
    case 2: Log(trace, "] Mobile device on"); break;
    case 3: Log(trace, "] Mobile device off"); break;
    case 101: Log(trace, "] ATR not set!"); break;
    case 201: Log(trace, "] Parity error detected"); break;
    case 202: Log(trace, "] Framming error detected"); break;
    case 203: Log(trace, "] APDU Interrupted"); break;
    case 204: Log(trace, "] Unknown channel"); break;
    case 301:
        Log(trace, "] Sim error, " + line);
        state.stopClient = true;
        break;
    case 302:
        Log(trace, "] Fatal parity error");
        state.stopClient = true;
        break;
    case 303:
    case 304: state.stopClient = true; break;
    default: Log(warn, "] Unknown sim server control id, " + line); break;
    }
}

void SimManager::TrackReset(LoopState& state) {
    if (!state.pdEnabled)
        return;
    if (state.waitForOn) {
        if (!state.forcedCheck && !sim.ReadFlag27(modem))
            return;
        if (sim.ReadFlag28(modem) == 1) {
            state.forcedCheck = false;
            return;
        }
        Log(trace, "] Enter check sim reset state on");
        sim.Reset(modem);
        if (state.atrSet && state.atr.size() >= 2) {
            Log(trace, "] Send atr to fpga, size " + std::to_string(state.atr.size()));
            sim.Write(modem, uint32_t(state.atr.size() - 1), state.atr.data() + 1);
        }
        Reply("+");
        state.forcedCheck = false;
        state.waitForOn = false;
    } else if (sim.ReadFlag28(modem) == 1) {
        Log(trace, "] Enter check sim reset state off");
        Reply("-");
        state.waitForOn = true;
    }
}

void SimManager::ReceiveFromSim(LoopState& state) {
    int flags = 0;
    const uint8_t count = sim.ReadCounters(modem, flags);
    if (flags & 1)
        Reply("p");
    if (flags & 2)
        Log(error, "] Rx overflow");
    bool active;
    {
        rozozi::KContextMutex hold(deviceLock);
        active = simActive;
    }
    if (count && active) {
        std::vector<uint8_t> bytes(count);
        sim.Read(modem, count, bytes.data());
        std::string text;
        for (uint8_t byte : bytes)
            text += Hex2(byte);
        Reply(text);
        state.atFlag = false;
    } else if (!count && active && state.atFlag) {
        const uint8_t nullProcedure = 0x60;
        sim.Write(modem, 1, &nullProcedure);
    }
}

void SimManager::ReadDevice(LoopState& state) {
    char buffer[DeviceReadSize];
    ssize_t got = 0;
    {
        rozozi::KContextMutex hold(deviceLock);
        if (terminal >= 0)
            got = read(terminal, buffer, sizeof buffer);
    }
    state.dataBlock.clear();
    for (ssize_t i = 0; i < got; ++i)
        ParseDevice(state, buffer[i]);
    if (state.dataBlock.empty())
        return;
    sim.Write(modem, uint32_t(state.dataBlock.size()), state.dataBlock.data());
    int flags = 0;
    sim.ReadStatus(modem, flags);
    if (flags & 1)
        Reply("q");
    if (flags & 2)
        Log(error, "] Tx overflow");
}

void SimManager::ParseDevice(LoopState& state, char c) {
    if (state.command == 0) {
        state.digits = 0;
        state.decoded.clear();
        switch (c) {
        case '*': state.command = c; state.needed = 2; return;
        case 'b': state.command = c; state.needed = 1; return;
        case 'i': state.command = c; state.needed = 2; return;
        case 'x': state.command = c; state.needed = 1; return;
        case '+': Reply("$"); return;
        case '-':
            sim.PowerOn(modem);
            Reply("$");
            state.waitForOn = false;
            state.pdEnabled = true;
            return;
        case '.': Reply("."); return;
        case '@': state.atFlag = true; return;
        case 'v': Reply("v0201"); return;
        default:
            if (!IsHexDigit(c)) {
                Reply("?" + Hex2(uint8_t(c)));
                return;
            }
            // The first half of a data byte.
            state.command = 'h';
            state.needed = 1;
            break;
        }
    } else if (!IsHexDigit(c)) {
        Log(error, std::string("] Error processing isem data ") + c);
        if (state.command == 'h')
            Reply("u");
        state.command = 0;
        return;
    }
    if (++state.digits > MaxDigits) {
        Log(error, std::string("] Isem data too big! [") + state.command + "]");
        if (state.command == 'h')
            Reply("u");
        state.command = 0;
        return;
    }
    if (state.digits % 2 == 1) {
        state.decoded.push_back(uint8_t(HexDigit(c) << 4));
        return;
    }
    state.decoded.back() |= HexDigit(c);
    // "x" learns its full length from its first byte.
    if (state.command == 'x' && state.decoded.size() == 1)
        state.needed = 1 + state.decoded[0];
    if (state.decoded.size() < state.needed)
        return;
    const char command = state.command;
    state.command = 0;
    Command(state, command, state.decoded);
}

void SimManager::Command(LoopState& state, char command, const std::vector<uint8_t>& bytes) {
    switch (command) {
    case 'h':
        if (state.dataBlock.size() > DataBlockSize)
            Log(error, "] Isem data block too big");
        else
            state.dataBlock.push_back(bytes[0]);
        break;
    case '*':
        if (state.dataBlock.size() + bytes[0] > DataBlockSize)
            Log(error, "] Isem data block rle too big");
        else
            state.dataBlock.insert(state.dataBlock.end(), bytes[0], bytes[1]);
        break;
    case 'b': {
        const uint32_t divisor = bytes[0] >> 4;
        // A high nibble of 0 names no rate.
        if (divisor == 0) {
            Reply("?");
            break;
        }
        sim.Configure(modem, int((uint32_t(bytes[0] & 0x0F) * 4096 / divisor) & 0xFF));
        Reply("$");
        break;
    }
    case 'i': Reply("u"); break;
    case 'x':
        state.atr.assign(bytes.begin() + 1, bytes.end());
        state.atrSet = true;
        Reply("$");
        break;
    default: Log(error, "] Invalid isem state! corrupted memory?"); break;
    }
}
