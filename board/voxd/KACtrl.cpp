/*
 * Brings up, runs and tears down the module's audio path. The constructor opens the devices,
 * configures the port and lays packet wrappers over the line buffer; Start then connects, creates
 * the session, offers the stream to the packet engine and launches the audio thread last, because
 * that thread picks its loop from flags settled by then. Engine setup that fails at first start
 * falls back to plain session traffic, except when the port's own driver refuses the offload,
 * which throws. Later, connection events rebuild the session while the paused flag holds the audio
 * thread off it. Stop clears the running flag and waits for the thread.
 */
#include "board/voxd/KACtrl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/voxd/KArpResolver.h"

namespace voxd {

void* VOXD_FinishEvent = nullptr;
// EventCallback is static and finds its controller through this pointer; events that arrive while
// it is null are dropped.
KACtrl* KACtrl::_Instance = nullptr;
const char* KACtrl::EthDevice = "eth0";

namespace {

constexpr uint32_t kMediaServerMajor = 3, kMediaServerMinor = 4, kMediaServerBuild = 3;
constexpr int kOffloadInDriver = KPOL_OFFLOAD_IN_KMCASP;
// fgets takes at most 2047 characters into a buffer of this size, so an address field further
// along the command line is not found.
constexpr size_t kCommandLine = 2048;
constexpr size_t kAddressText = 79;

board::KDeviceNode& Nodes() {
    return board::KDeviceNode::Current();
}

// Start and SetUpPacketEngine both take the address from here, so the control connection and the
// engine's frames go to the same host, loopback included when none is configured.
rozozi::kstring ServerAddress(const config::KNetworkValues& network) {
    return network.MediaServerAddress.empty() ? rozozi::kstring("127.0.0.1")
                                              : network.MediaServerAddress;
}

}  // namespace

KACtrl::KACtrl(uint32_t serialNumber, int channels, bool big)
    : KLogger(klsMedia, 2, "VOXD", "fw_voxd"),
      deviceNumber(serialNumber),
      serial(serialNumber),
      session(false) {
    OpenDevices();
    bigPackets = big;
    geometry = KAudioGeometry::ForChannels(channels);
    KMcaspConfig config{uint32_t(geometry.slotCount), uint32_t(geometry.slotWidth),
                        KAudioGeometry::FramesPerBlock, 0};
    // An exception from a constructor means the destructor does not run, so both handles are
    // closed by hand before the throw.
    if (Nodes().Ioctl(port, KMCASP_CONFIG, &config) < 0) {
        Nodes().Close(port);
        port = -1;
        if (engine >= 0)
            Nodes().Close(engine);
        engine = -1;
        Warning("Error configuring audio device");
        throw rozozi::KException("Error configuring audio device");
    }
    try {
        // Both buffers are exactly one block, the amount ReadBlock and WriteBlock transfer in one
        // call. The wrappers in outgoing point into lineBuffer, so it must not be resized once
        // they are built.
        lineBuffer.assign(size_t(geometry.blockSize), Silence);
        networkBuffer.assign(size_t(geometry.blockSize), Silence);
    } catch (const std::bad_alloc&) {
        Error("Error creating userland audio buffer");
        throw rozozi::KException("Error creating userland audio buffer");
    }
    // The order matters: BuildPacketHeader clears packetEngine when the packet does not suit the
    // engine, and the big-packet choice below must see that result. A block is merged into one
    // packet only when no engine is in use.
    if (packetEngine)
        BuildPacketHeader();
    if (!packetEngine && bigPackets)
        geometry.SetPacketsPerBlock(1);
    // The packets of a block, each a wrapper over its part of the line
    // buffer: the audio thread sends them without copying.
    outgoing.resize(size_t(geometry.packetsPerBlock));
    // Packet k starts k * packetSampleBytes into the block: with 1024 sample bytes per packet,
    // packet 2 wraps bytes 2048 to 3071. The count is read after SetPacketsPerBlock, so a merged
    // block gets a single wrapper.
    for (int k = 0; k < geometry.packetsPerBlock; ++k) {
        riviz::KClientTdmBuffer& packet = outgoing[size_t(k)];
        packet.firstDimension = uint16_t(geometry.channels);
        packet.secondDimension = uint16_t(geometry.packetDuration);
        rozozi::KBufferHolder wrapped(lineBuffer.data() + size_t(k) * geometry.packetSampleBytes,
                                      uint32_t(geometry.packetSampleBytes));
        packet.samples.Swap(wrapped);
    }
    incoming.samples.Reserve(uint32_t(geometry.blockSize));
}

// The serial port is required and its absence throws; the engine is optional, and failing to open
// it just leaves packetEngine false. fullOffload stays false until the port's driver has accepted
// the stream.
void KACtrl::OpenDevices() {
    fatalError = false;
    packetEngine = fullOffload = false;
    port = Nodes().Open("/dev/kmcasp1", O_RDWR);
    if (port < 0) {
        port = -1;
        Warning("Error openning audio device");
        throw rozozi::KException("Error openning audio device");
    }
    window = nullptr;
    engine = Nodes().Open("/dev/kpol", O_RDWR);
    if (engine >= 0)
        packetEngine = true;
    else
        engine = -1;
}

// Serializes one sample packet and keeps its leading bytes, so the header the engine puts before
// the samples is the one the session's own serializer makes. The full size becomes packetLength:
// an 8-byte header and 1024 sample bytes give 1032.
void KACtrl::BuildPacketHeader() {
    riviz::KClientTdmBuffer packet;
    packet.firstDimension = uint16_t(geometry.channels);
    packet.secondDimension = uint16_t(geometry.packetDuration);
    rozozi::KBufferHolder wrapped(lineBuffer.data(), uint32_t(geometry.packetSampleBytes));
    packet.samples.Swap(wrapped);
    rozozi::KBufferHolder wire;
    wire.Build(packet);
    // A result shorter than the header would make the memcpy below read past its end, and one
    // above MaxEnginePacket is too long for the engine. Either way the engine is given up and the
    // constructor carries on without it.
    if (wire.GetSize() < KAudioGeometry::HeaderLength ||
        wire.GetSize() > uint32_t(KAudioGeometry::MaxEnginePacket)) {
        packetEngine = false;
        return;
    }
    memcpy(packetHeader, wire.GetData(), KAudioGeometry::HeaderLength);
    packetLength = int(wire.GetSize());
}

// Stop comes first because the audio thread uses the buffers and both handles; releasing them
// while it runs would pull them from under a transfer.
KACtrl::~KACtrl() {
    Stop();
    lineBuffer.clear();
    networkBuffer.clear();
    if (port >= 0)
        Nodes().Close(port);
    if (engine >= 0)
        Nodes().Close(engine);
    port = engine = -1;
#if defined(__arm__)
    if (window)
        munmap(window, WindowSize);
#endif
    window = nullptr;
}

// Log, Error, Warning and Notice end here, so that their lines carry the device number.
void KACtrl::VLog(KLogLevel level, const char* fmt, va_list args) {
    vLogDev(level, int(deviceNumber), fmt, args);
}

void KACtrl::Log(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VLog(level, fmt, args);
    va_end(args);
}

void KACtrl::Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VLog(klError, fmt, args);
    va_end(args);
}

void KACtrl::Warning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VLog(klWarning, fmt, args);
    va_end(args);
}

void KACtrl::Notice(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VLog(klNotice, fmt, args);
    va_end(args);
}

rozozi::kstring KACtrl::ReadLocalIp() {
    FILE* file = fopen(board::KModuleSystem::Current().Path("/proc/cmdline").c_str(), "r");
    if (!file)
        return "";
    char line[kCommandLine] = {};
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!read)
        return "";
    const char* field = strstr(line, "ip=");
    if (!field)
        return "";
    field += 3;
    const char* end = strchr(field, ':');
    if (!end)
        return "";
    rozozi::kstring address(field, std::min(size_t(end - field), kAddressText));
    Notice("Using local IP: %s", address.c_str());
    return address;
}

int KACtrl::GetMAC(uint8_t* localMac, uint8_t* serverMac, uint32_t localIp, uint32_t serverIp,
                   const char* interfaceName) {
    return KArpResolver::Current().GetMAC(localMac, serverMac, localIp, serverIp, interfaceName,
                                          *this, int(deviceNumber));
}

bool KACtrl::ResolveMacs(PelmoUdpStream& stream) {
    // Resolving into temporaries keeps a half-finished lookup out of the stream. A result other
    // than 1 counts as failure.
    uint8_t local[KArpResolver::MacLength], server[KArpResolver::MacLength];
    if (GetMAC(local, server, stream.localIp, stream.serverIp, EthDevice) != 1)
        return false;
    memcpy(stream.localMac, local, sizeof local);
    memcpy(stream.serverMac, server, sizeof server);
    return true;
}

void KACtrl::Start() {
    {
        // The flag test and running = true share one lock with Stop. A Stop that comes first makes
        // Start return; one that comes later finds running set and shuts the client down, which
        // matters because the connection attempt has no time limit.
        std::lock_guard<std::mutex> hold(stopLock);
        if (stopRequested)
            return;
        paused = false;
        running = true;
    }
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    client.Connect(rozozi::fstring("VOXD-%d", int(serial)), ServerAddress(*network),
                   network->MediaServerPort, comm::KHelloMsg::MediaServer, kMediaServerMajor,
                   kMediaServerMinor, kMediaServerBuild, comm::KCommClient::NoTimeLimit, true);
    // Stop may have cleared running while Connect was waiting, in which case no session or thread
    // must be created.
    if (!running)
        return;
    const rozozi::kstring local = ReadLocalIp();
    // The session has to exist before the engine is set up, since SetUpPacketEngine takes the
    // stream's ports from it.
    session.CreateSession(client, local, serial, uint32_t(geometry.channels),
                          uint32_t(geometry.packetDuration), CodecAlaw, PacketFormat);
    window = nullptr;
    if (packetEngine)
        SetUpPacketEngine(local);
    // Registered after the setup above, so that a reconnection event does not rewrite the stream
    // configuration while it is still being filled in.
    client.SetEventCallback(EventCallback);
    // Set before the thread exists, because the thread clears it as its last act; setting it
    // afterwards could overwrite that and leave Stop waiting for a thread that has ended.
    audioThreadRunning = true;
    audioThread = KHostSystem::StartThread(reinterpret_cast<void*>(&ThreadStarter), this);
    if (!audioThread) {
        audioThreadRunning = false;
        throw rozozi::KException("Error starting audio thread");
    }
}

// bigPackets must go together with packetEngine. The constructor left the block split because an
// engine was present, and with bigPackets still set RunLoop would choose SerialLoop, which sends
// only outgoing[0]: with four packets per block, three would never be sent.
void KACtrl::StopOffload(const char* reason) {
    Error("%s! Proceeding with normal network packet TX", reason);
    bigPackets = false;
    packetEngine = false;
}

// Ends in one of three ways: the engine accepts the configuration and transmits while the session
// still receives, the port's driver takes over both directions through StartFullOffload, or
// StopOffload returns the daemon to session traffic. Addresses and ports are stored in network
// byte order, ready for the frame headers.
void KACtrl::SetUpPacketEngine(const rozozi::kstring& localAddress) {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const rozozi::kstring server = ServerAddress(*network);
    polConfig.packetsPerBuffer = uint32_t(geometry.packetsPerBlock);
    in_addr local{}, remote{};
    if (inet_pton(AF_INET, localAddress.c_str(), &local) != 1 ||
        inet_pton(AF_INET, server.c_str(), &remote) != 1) {
        StopOffload("Error configuring PRU offloader inet addrs");
        return;
    }
    polConfig.stream.localIp = local.s_addr;
    polConfig.stream.serverIp = remote.s_addr;
    // The engine writes whole Ethernet frames: without the next hop's MAC
    // it would send them to a stale or empty address.
    if (!ResolveMacs(polConfig.stream)) {
        StopOffload("Error resolving PRU offloader MAC addresses");
        return;
    }
    // A session that reports local port 0 is replaced by the configured audio port.
    const uint32_t localPort =
        session.GetLocalPort() ? session.GetLocalPort() : network->LocalAudioPort;
    // Port 20268 is 0x4F2C, which a little-endian processor holds as 0x2C4F after htons.
    polConfig.stream.localPort = htons(uint16_t(localPort));
    polConfig.stream.serverPort = htons(uint16_t(session.GetRemotePort()));
    polConfig.packetSize = uint32_t(packetLength);
    polConfig.headerLength = KAudioGeometry::HeaderLength;
    // packetHeader is a member, so this pointer is still good when OnReconnected passes polConfig
    // to the engine again.
    polConfig.headerData = packetHeader;
    const uint8_t* l = polConfig.stream.localMac;
    const uint8_t* s = polConfig.stream.serverMac;
    Notice(
        "Using Local MAC %02x:%02x:%02x:%02x:%02x:%02x, Server Mac "
        "%02x:%02x:%02x:%02x:%02x:%02x, Server IP %s",
        l[0], l[1], l[2], l[3], l[4], l[5], s[0], s[1], s[2], s[3], s[4], s[5], server.c_str());
    const long result = Nodes().Ioctl(engine, KPOL_CONFIG, &polConfig);
    if (result >= 0) {
#if defined(__arm__)
        // The window is the processor's on-chip memory: the sample copy runs
        // from there. Only on the module: the host maps nothing executable.
        if (2 * geometry.blockSize <= int(CopyRoutineOffset) - 1) {
            // Reached when two blocks fit below CopyRoutineOffset: 2 * 4075 = 8150 passes the
            // limit of 8151, while a block of 4076 bytes does not. A failed mapping leaves window
            // null and does not undo the offload.
            void* mapped = mmap(nullptr, WindowSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_SHARED,
                                engine, 0);
            window = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        }
#endif
        return;
    }
    // This answer is not a failure: the engine's driver reports that the offload belongs to the
    // serial port's driver.
    if (result == kOffloadInDriver) {
        StartFullOffload();
        return;
    }
    StopOffload("Error configuring PRU offloader");
}

// Needs the stream, packet size and packet count that SetUpPacketEngine has already put in
// polConfig. A refusal here throws out of Start instead of falling back to session traffic, and
// fullOffload is set only on success, since RunLoop chooses its loop by it.
void KACtrl::StartFullOffload() {
    offloadConfig.stream = polConfig.stream;
    offloadConfig.packetSize = polConfig.packetSize;
    offloadConfig.packetsPerPeriod = polConfig.packetsPerBuffer;
    offloadConfig.channels = uint16_t(geometry.channels);
    offloadConfig.groups = uint16_t(geometry.packetDuration);
    const long result = Nodes().Ioctl(port, KMCASP_PRU_START, &offloadConfig);
    if (result >= 0) {
        fullOffload = true;
        return;
    }
    if (result == -ESRCH)
        throw rozozi::KException("FPGA CLOCK NOT PRESENT");
    if (result == -ENOENT)
        throw rozozi::KException("Error starting serial audio port");
    throw rozozi::KException("Error configuring PRU tx/rx offloader! FATAL ERROR");
}

void KACtrl::EventCallback(comm::KCommClient*, comm::KEnvelope& envelope, unsigned) {
    KACtrl* controller = _Instance;
    if (!controller || envelope.module != ControlModule)
        return;
    if (envelope.code == Reconnected)
        controller->OnReconnected();
    else if (envelope.code == ConnectionLost)
        controller->OnConnectionLost();
}

void KACtrl::OnReconnected() {
    try {
        const rozozi::kstring local = ReadLocalIp();
        // Raised before the session is rebuilt, so that the audio loops skip it on their next
        // pass. An exception below leaves it raised.
        paused = true;
        session.RecreateSession(client, local);
        if (packetEngine) {
            KHostSystem::Delay(100);
            // A rebuilt session may have other ports, so the engine's stream has to follow it
            // before audio resumes.
            polConfig.stream.localPort = htons(uint16_t(session.GetLocalPort()));
            polConfig.stream.serverPort = htons(uint16_t(session.GetRemotePort()));
            if (fullOffload) {
                // The port's driver is configured from its own copy of the stream, made in
                // StartFullOffload, so the new values have to be carried over to it.
                offloadConfig.stream.localIp = polConfig.stream.localIp;
                offloadConfig.stream.serverIp = polConfig.stream.serverIp;
                offloadConfig.stream.localPort = polConfig.stream.localPort;
                offloadConfig.stream.serverPort = polConfig.stream.serverPort;
                // The || keeps the engine from being started when the MAC addresses could not be
                // resolved.
                if (!ResolveMacs(offloadConfig.stream) ||
                    Nodes().Ioctl(port, KMCASP_PRU_START, &offloadConfig) < 0) {
                    Error("Error configuring PRU full offloader in reconnection!");
                    // The engine does not run on the new session: the daemon
                    // stays paused with it until a reconnection restarts it.
                    if (Nodes().Ioctl(port, KMCASP_PRU_PAUSE, &offloadConfig) < 0)
                        Error("Error pausing PRU offloader in reconnection!");
                    client.SetEventCallback(EventCallback);
                    return;
                }
            } else if (!ResolveMacs(polConfig.stream) ||
                       Nodes().Ioctl(engine, KPOL_CONFIG, &polConfig) < 0) {
                Error("Error configuring PRU offloader in reconnection!");
            }
        }
        client.SetEventCallback(EventCallback);
        paused = false;
    } catch (const std::exception&) {
        // Paused until the next reconnection brings a session.
    }
}

void KACtrl::OnConnectionLost() {
    // In full offload the driver sends without the audio thread, so raising paused alone would not
    // stop it; the other modes stop at the flag.
    if (fullOffload && Nodes().Ioctl(port, KMCASP_PRU_PAUSE, &offloadConfig) < 0)
        Error("Error pausing PRU offloader in conn fail!");
    paused = true;
}

void KACtrl::Stop() {
    {
        std::lock_guard<std::mutex> hold(stopLock);
        // Recorded before the running test, so that a Stop ahead of Start is remembered. A second
        // call, such as the destructor's after an explicit Stop, returns at that test.
        stopRequested = true;
        if (!running)
            return;
        running = false;
    }
    // Removed before the shutdown, so that a connection event it causes does not start pausing or
    // rebuilding the session.
    client.SetEventCallback(nullptr);
    client.Shutdown();
    // Waits up to 40 * 50 ms, two seconds, for the loop to notice running and leave. Terminating
    // the thread is the last resort after that.
    for (int i = 0; i < StopWaits && audioThreadRunning; ++i)
        KHostSystem::Delay(StopWaitMs);
    if (audioThreadRunning) {
        Warning("Audio thread not stopped...");
        KHostSystem::TerminateThread(audioThread);
    }
}

}  // namespace voxd
