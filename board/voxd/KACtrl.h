#pragma once
// The audio controller of the module's audio daemon: it owns the audio minor
// of the serial audio port and the optional packet engine, the connection to
// the media server and the TDM audio session, fixes the audio geometry from
// the channel count, chooses how the audio travels (plain UDP through the
// session, transmit offload through the packet engine, or full offload in
// the port's driver) and runs the audio thread that moves it. One per
// process, reached through _Instance.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "board/Common/TdmSession/ZAruClient.h"
#include "board/voxd/KAudioGeometry.h"
#include "board/voxd/KVoxdRecords.h"

namespace voxd {

// Ends the daemon: set by a stop request or by the audio thread after a
// fatal error.
extern void* VOXD_FinishEvent;

class KACtrl : public KLogger {
public:
    static constexpr uint8_t ControlModule = 1;
    static constexpr unsigned ConnectionLost = 8, Reconnected = 9;
    static constexpr uint32_t CodecAlaw = 1, PacketFormat = 1;
    static constexpr uint32_t WindowSize = 8192;
    static constexpr uint32_t CopyRoutineOffset = 8152;
    static constexpr int StopWaits = 40, StopWaitMs = 50;
    static constexpr uint8_t Silence = 0xD5;  // A-law

    static KACtrl* _Instance;
    static const char* EthDevice;

    KACtrl(uint32_t serial, int channels, bool bigPackets);
    ~KACtrl();
    KACtrl(const KACtrl&) = delete;
    KACtrl& operator=(const KACtrl&) = delete;

    void Start();
    void Stop();

    static void EventCallback(comm::KCommClient* client, comm::KEnvelope& envelope, unsigned id);
    static void* ThreadStarter(KACtrl* controller);

    void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
    void Error(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Warning(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Notice(const char* fmt, ...) KPRINTF_FORMAT(2, 3);

    rozozi::kstring ReadLocalIp();
    int GetMAC(uint8_t* localMac, uint8_t* serverMac, uint32_t localIp, uint32_t serverIp,
               const char* interfaceName);

    // What the daemon and the tests read.
    const KAudioGeometry& Geometry() const { return geometry; }
    bool FatalError() const { return fatalError; }
    bool BigPackets() const { return bigPackets; }
    bool PacketEngine() const { return packetEngine; }
    bool FullOffload() const { return fullOffload; }
    bool Paused() const { return paused; }
    bool AudioThreadRunning() const { return audioThreadRunning; }
    const uint8_t* PacketHeader() const { return packetHeader; }
    const KPolConfig& PolConfig() const { return polConfig; }
    const KmcaspPruConfig& OffloadConfig() const { return offloadConfig; }

private:
    // The fuzz target of the receive path reaches TakePacket and the buffer.
    friend struct KACtrlFuzzAccess;

    void VLog(KLogLevel level, const char* fmt, va_list args) KPRINTF_FORMAT(3, 0);
    void OpenDevices();
    void BuildPacketHeader();
    void SetUpPacketEngine(const rozozi::kstring& localAddress);
    void StartFullOffload();
    // Resolves both MACs into the stream; the stream keeps its previous
    // MACs and false comes back when the server's is not known.
    bool ResolveMacs(PelmoUdpStream& stream);
    void OnReconnected();
    void OnConnectionLost();
    void StopOffload(const char* reason);

    // The transfer loops and their parts (KACtrlLoops.cpp).
    void RunLoop();
    void FullOffloadLoop();
    void TxOffloadLoop();
    void SerialLoop();
    void MultiBlockLoop();
    // One block from the port into the line buffer: true when it came whole;
    // a failure is raised when fatal, else logged once per run.
    bool ReadBlock();
    void WriteBlock();
    // The received packet's samples into the network buffer's slot: false
    // when the packet is not of this geometry (dropped).
    bool TakePacket(const riviz::KClientTdmBuffer& packet, int slot);
    void SendBlock();

    const uint32_t deviceNumber;
    KAudioGeometry geometry;
    int packetLength = 0;
    const uint32_t serial;
    std::vector<uint8_t> lineBuffer;
    std::vector<uint8_t> networkBuffer;
    uint8_t* window = nullptr;
    uint8_t packetHeader[KAudioGeometry::HeaderLength]{};
    hmp::ZAruClient client;
    riviz::KTdmClientSession session;
    KPolConfig polConfig{};
    KmcaspPruConfig offloadConfig{};
    // Written by the event thread or the audio thread, read by the others.
    std::atomic<bool> paused{false};
    std::atomic<bool> fatalError{false};
    bool bigPackets = false;
    bool packetEngine = false;
    bool fullOffload = false;
    std::atomic<bool> running{false};
    // A stop that came before Start is kept, so that Start does not begin
    // an endless connection attempt after it.
    std::mutex stopLock;
    bool stopRequested = false;
    std::atomic<bool> audioThreadRunning{false};
    void* audioThread = nullptr;
    int port = -1;
    int engine = -1;

    // The wrappers of the line buffer's packets, and the packet received.
    std::vector<riviz::KClientTdmBuffer> outgoing;
    riviz::KClientTdmBuffer incoming;
    bool readFailing = false;
    bool networkError = false;
    bool packetRefused = false;
};

}  // namespace voxd
