#include "Tools/BOSY/KBOOTPServer.h"

#include <arpa/inet.h>

#include <cstring>
#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"
#include "Tools/BOSY/KNetProbes.h"
#include "Tools/BOSY/KScoped.h"
#include "Tools/BOSY/KUDPSock.h"

namespace {

constexpr const char* kSourceName = "Tools/BOSY/KBOOTPServer";
constexpr int kHeaderSize = 240;  // up to and with the magic cookie
constexpr unsigned char kMagicCookie[4] = {99, 130, 83, 99};
constexpr int kOptionIdentification = 43;
constexpr unsigned char kOptionEnd = 255;
constexpr int kOffsetCiaddr = 12, kOffsetYiaddr = 16, kOffsetSiaddr = 20, kOffsetChaddr = 28;
constexpr int kOffsetSname = 44, kSnameSize = 64, kOffsetFile = 108, kFileNameMax = 127;
constexpr unsigned kWorkersPerInterface = 10;
constexpr unsigned kStartPauseMs = 250;
constexpr int kRequestWaitMs = 1000;
constexpr int kReplyWaitMs = 250;
constexpr unsigned kProbeTimeoutMs = 500;
constexpr uint32_t kAddressInUseQuietMs = 900000;
constexpr unsigned char kModulePrefix[3] = {0x0A, 0x5C, 0x71};

// A dotted address in network order; anything else is 255.255.255.255.
uint32_t DottedOrAllOnes(const rozozi::kstring& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? address.s_addr : 0xFFFFFFFFu;
}

void WriteAddress(unsigned char* at, const rozozi::kstring& text) {
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    memcpy(at, &address, 4);
}

int HexPair(const rozozi::kstring& text, size_t at) {
    const std::string pair = text.substr(at, 2);
    char* end = nullptr;
    const unsigned long value = strtoul(pair.c_str(), &end, 16);
    return (pair.size() == 2 && isxdigit(static_cast<unsigned char>(pair[0])) && end &&
            *end == '\0')
               ? int(value)
               : 0;
}

}  // namespace

KBOOTPServer::KBOOTPServer()
    : stateLock(KHostSystem::CreateLocalMutex()),
      notifierLock(KHostSystem::CreateLocalMutex()),
      sendLock(KHostSystem::CreateLocalMutex()),
      workerLock(KHostSystem::CreateLocalMutex()),
      logger(std::make_unique<KLogger>(klsBOSY, klBosyBOOTP, "BOOTP", "bosy", 16, false)),
      registerPath(rozozi::fstring("%s/devices", KHostSystem::GetWorkDirectory())),
      probe(&rozozi::WaitForICMPEcho) {
    const KSlotTypes rows[] = {
        {"EMPTY", 0, 0, 1}, {"2GSM", 1, 2, 1}, {"8FXS", 2, 8, 1}, {"4FXO", 3, 4, 1},
        {"4FXO", 3, 4, 2},  {"30E1", 4, 1, 1}, {"60E1", 4, 2, 1}, {"30E1", 5, 1, 1},
        {"30E1", 6, 1, 1},  {"60E1", 6, 2, 1},
    };
    const char* keys[] = {"EMPTY",   "2GSM",    "8FXS",   "4FXO ZAR", "4FXO SIL",
                          "30E1BNC", "60E1BNC", "30E1HI", "30E1RJ45", "60E1RJ45"};
    for (size_t i = 0; i < std::size(rows); ++i)
        slotTypes.emplace(keys[i], rows[i]);
}

KBOOTPServer::~KBOOTPServer() {
    Stop();
    receiveAlive.WaitAll();
    workersAlive.WaitAll();
    KHostSystem::DeleteLocalMutex(workerLock);
    KHostSystem::DeleteLocalMutex(sendLock);
    KHostSystem::DeleteLocalMutex(notifierLock);
    KHostSystem::DeleteLocalMutex(stateLock);
}

void KBOOTPServer::SetNotifier(KBOOTPNotifier* next) {
    KLocalHold hold(stateLock);
    notifier = next;
}

void KBOOTPServer::SetProbe(KProbe next) {
    KLocalHold hold(stateLock);
    probe = std::move(next);
}

uint32_t KBOOTPServer::Workers() {
    KLocalHold hold(workerLock);
    return workers;
}

int KBOOTPServer::Start(const KNETInterfaceList& list, int rx, int tx) {
    KLocalHold hold(stateLock);
    if (running)
        return kFailed;
    rxPort = rx;
    txPort = tx;
    if (list.empty())
        return kNoInterfaces;
    for (const KNETInterfaceEx& interface : list)
        logger->Notice("Listening on interface: %s", interface.address.c_str());
    interfaces = list;
    receiveThreads = 0;
    workerLimit = kWorkersPerInterface * uint32_t(list.size());
    running = true;
    // One thread for all interfaces: its sockets listen on every address.
    receiveAlive.Enter();
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ThreadStarter), this)) {
        receiveAlive.Leave();
        KHostSystem::Delay(kStartPauseMs);
        Stop();
        return kFailed;
    }
    // The thread begins once the lock is released.
    KHostSystem::Delay(kStartPauseMs);
    return kStarted;
}

bool KBOOTPServer::Stop() {
    logger->Notice("BOSY is shutting down");
    KLocalHold hold(stateLock);
    return !running.exchange(false);
}

void KBOOTPServer::WaitTermination() {
    if (running)
        Stop();
    running = false;
    if (receiveThreads == 0 && receiveAlive.Value() == 0)
        return;
    const int left = receiveAlive.WaitFor(3, 1000);
    if (left > 0)
        logger->Warning("Terminating with %d thread running.", left);
}

bool KBOOTPServer::IsThisIPMine(const unsigned char* address) {
    if (!address)
        return false;
    uint32_t value;
    memcpy(&value, address, 4);
    KLocalHold hold(stateLock);
    for (const KNETInterfaceEx& interface : interfaces) {
        in_addr own{};
        if (inet_pton(AF_INET, interface.address.c_str(), &own) == 1 && own.s_addr == value)
            return true;
    }
    return false;
}

KNETInterfaceEx KBOOTPServer::FindSuitableInterface(const KBOOTPMachine& entry) {
    const uint32_t ip = DottedOrAllOnes(entry.IP);
    {
        KLocalHold hold(stateLock);
        for (const KNETInterfaceEx& interface : interfaces) {
            const uint32_t mask = DottedOrAllOnes(interface.netmask);
            if ((mask & ip) == (mask & DottedOrAllOnes(interface.address)))
                return interface;
        }
    }
    logger->Error("Could not find a suitable interface to send address %s", entry.IP.c_str());
    return {};
}

rozozi::kstring KBOOTPServer::ByteArray2MAC(const unsigned char* bytes, unsigned length,
                                            char separator) {
    return rozozi::MACToString(bytes, length, separator);
}

uint32_t KBOOTPServer::MAC2Serial(const rozozi::kstring& mac) {
    size_t step;
    if (mac.size() == 17)
        step = 3;
    else if (mac.size() == 12)
        step = 2;
    else
        return 0;
    int bytes[6];
    for (size_t i = 0; i < 6; ++i)
        bytes[i] = HexPair(mac, i * step);
    if (bytes[0] != kModulePrefix[0] || bytes[1] != kModulePrefix[1] ||
        bytes[2] != kModulePrefix[2])
        return 0;
    return uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 8 | uint32_t(bytes[5]);
}

rozozi::kstring KBOOTPServer::Serial2MAC(uint32_t serial, char separator) {
    const unsigned char bytes[6] = {kModulePrefix[0],      kModulePrefix[1],     kModulePrefix[2],
                                    uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)};
    return rozozi::MACToString(bytes, 6, separator);
}

void* KBOOTPServer::ThreadStarter(KBOOTPServer* server) {
    _NotifyThreadInit(kSourceName, __func__, __LINE__);
    if (!server) {
        KLogger orphan(klsBOSY, klBosyBOOTP, "BOOTP", "bosy", 16, false);
        orphan.Error("Critical error in server thread, OBJECT is NULL");
        return nullptr;
    }
    server->RunReceiveThread();
    return nullptr;
}

void KBOOTPServer::RunReceiveThread() {
    KNETInterfaceEx interface;
    bool taken = false;
    {
        KLocalHold hold(stateLock);
        const int position = receiveThreads;
        if (position >= int(interfaces.size())) {
            logger->Error("Interface list of unacceptable size (%d)", int(interfaces.size()));
        } else {
            try {
                interface = *std::next(interfaces.begin(), position);
                ++receiveThreads;
                taken = true;
            } catch (...) {
                logger->Error("Interface list error");
            }
        }
    }
    if (!taken) {
        Notify("", kbsThreadFailed);
    } else {
        try {
            ServerThread(interface);
        } catch (const std::exception& e) {
            logger->Error("Error in server thread > %s", e.what());
            Notify("", kbsThreadFailed);
        } catch (...) {
            logger->Error("Critical error in server thread");
            Notify("", kbsThreadFailed);
        }
        KLocalHold hold(stateLock);
        --receiveThreads;
    }
    // The last touch of this object.
    receiveAlive.Leave();
}

void KBOOTPServer::ServerThread(KNETInterfaceEx interface) {
    auto requests = std::make_shared<KUDPSock>("", rxPort, true);
    KUDPSock replies("", txPort, true);
    if (requests->SetBroadCast())
        throw rozozi::KException(rozozi::KSourceLocation{kSourceName, __LINE__},
                                 "Failed to set broadcast mode for BOOTP socket ip %s port %i",
                                 interface.address.c_str(), rxPort);
    if (replies.SetBroadCast())
        throw rozozi::KException(rozozi::KSourceLocation{kSourceName, __LINE__},
                                 "Failed to set broadcast mode for BOOTP socket ip %s port %i",
                                 interface.address.c_str(), txPort);
    rozozi::kstring error;
    // One byte more than a message may have, to tell an oversized datagram.
    unsigned char buffer[kDatagramSize + 1];
    while (running && error.empty()) {
        sockaddr_in sender{};
        int got = requests->Receive(buffer, sizeof buffer, &sender, kRequestWaitMs);
        if (!running)
            break;
        if (got == KUDPSock::kWaitFailed)
            logger->Warning("Timeout waiting for packet[ %i ]", requests->LastError());
        else if (got == KUDPSock::kReceiveFailed)
            error.sprintf("Critical socket error waiting for packet[%d]", requests->LastError());
        else if (got >= 0)
            CreateProcessRequestThread(buffer, got, requests, interface);
        got = replies.Receive(buffer, sizeof buffer, &sender, kReplyWaitMs);
        if (!running)
            break;
        if (got >= 0)
            CreateProcessRequestThread(buffer, got, nullptr, interface);
    }
    workersAlive.WaitFor(3, 1000);
    if (!error.empty())
        throw rozozi::KException(rozozi::KSourceLocation{kSourceName, __LINE__}, "%s",
                                 error.c_str());
}

void KBOOTPServer::CreateProcessRequestThread(const unsigned char* datagram, int length,
                                              const std::shared_ptr<KUDPSock>& socket,
                                              const KNETInterfaceEx& interface) {
    if (length < kHeaderSize) {
        logger->Trace("Datagram of %d bytes dropped: a BOOTP message has %d to %d", length,
                      kHeaderSize, kDatagramSize);
        return;
    }
    if (length > kDatagramSize) {
        logger->Trace("Datagram of more than %d bytes dropped: a BOOTP message has %d to %d",
                      kDatagramSize, kHeaderSize, kDatagramSize);
        return;
    }
    KLocalHold hold(workerLock);
    if (workers >= workerLimit) {
        logger->Warning("Could not process request, max thread count reached (%d/%d)", int(workers),
                        int(workerLimit));
        return;
    }
    ++workers;
    auto* parameters = new RequestParameters;
    parameters->server = this;
    memcpy(parameters->datagram, datagram, size_t(length));
    parameters->length = length;
    parameters->socket = socket;
    parameters->interface = interface;
    workersAlive.Enter();
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ProcessRequestThread), parameters)) {
        logger->Warning("Unable to start processing thread!");
        delete parameters;
        --workers;
        workersAlive.Leave();
    }
}

void* KBOOTPServer::ProcessRequestThread(RequestParameters* parameters) {
    _NotifyThreadInit(kSourceName, __func__, __LINE__);
    KBOOTPServer* server = parameters->server;
    try {
        server->ProcessRequest(parameters->datagram, parameters->length, parameters->socket.get(),
                               parameters->interface);
    } catch (const std::exception& e) {
        server->logger->Warning("Exception on ProcessRequestThread: %s", e.what());
    } catch (...) {
        server->logger->Warning("Unknown exception on ProcessRequestThread!");
    }
    {
        KLocalHold hold(server->workerLock);
        --server->workers;
    }
    // The socket goes with the work order, when its last holder is done.
    delete parameters;
    server->workersAlive.Leave();
    return nullptr;
}

void KBOOTPServer::Notify(const rozozi::kstring& client, int phase) {
    KLocalHold hold(notifierLock);
    if (notifier)
        notifier->ClientStatus(client.c_str(), phase);
}

std::shared_ptr<const config::KBOSYDevsValues> KBOOTPServer::LoadDevices() {
    // Read from the file for every datagram, so changes need no restart.
    return config::KConfig<config::BOSYDevs, 0>::instance(true)->Get();
}

void KBOOTPServer::HandleForeignReply(const unsigned char* datagram, uint32_t serial) {
    const unsigned char* server = datagram + kOffsetSiaddr;
    if (IsThisIPMine(server) || serial == 0)
        return;
    bool known = false;
    try {
        const auto devices = LoadDevices();
        known = devices->Machines.count(serial) || devices->Replacements.count(serial);
    } catch (const std::exception&) {
    }
    if (known)
        logger->Warning("BOOTP conflict, another server[%i.%i.%i.%i] sent a reply to board %i!",
                        server[0], server[1], server[2], server[3], int(serial));
    else
        logger->Notice("BOOTP server[%i.%i.%i.%i] sent a reply to board %i", server[0], server[1],
                       server[2], server[3], int(serial));
}

void KBOOTPServer::LogAddressInUse(uint32_t serial, const rozozi::kstring& ip) {
    KLocalHold hold(stateLock);
    const uint32_t tick = KHostSystem::GetTick();
    const auto last = addressInUse.find(serial);
    const bool fresh = last == addressInUse.end() ||
                       KHostSystem::diffTime(last->second, tick) > kAddressInUseQuietMs;
    if (fresh)
        addressInUse[serial] = tick;
    logger->Log(fresh ? klError : klNotice,
                "Could not start OBX serial %d: IP address %s is being used", int(serial),
                ip.c_str());
}

rozozi::kstring KBOOTPServer::IdentificationString(const unsigned char* datagram, int length) {
    if (length <= kHeaderSize || datagram[kHeaderSize] == kOptionEnd)
        return "";
    for (int at = kHeaderSize; at < length && datagram[at] != kOptionEnd; ++at) {
        if (datagram[at] != kOptionIdentification)
            continue;
        if (at + 1 >= length || datagram[at + 1] == kOptionEnd)
            return "";
        const int size = datagram[at + 1];
        if (size == 0 || at + 2 + size > length)
            return "";
        const unsigned char* text = datagram + at + 2;
        if (memchr(text, kOptionEnd, size_t(size)))
            return "";
        return rozozi::kstring(reinterpret_cast<const char*>(text), size_t(size));
    }
    return "";
}

void KBOOTPServer::ProcessRequest(unsigned char* datagram, int length, KUDPSock* socket,
                                  KNETInterfaceEx interface) {
    if (length < kHeaderSize || (datagram[0] != 1 && datagram[0] != 2) || datagram[1] != 1 ||
        datagram[2] != 6 || memcmp(datagram + 236, kMagicCookie, 4) != 0)
        return;
    KLocalHold state(stateLock);
    const rozozi::kstring mac = ByteArray2MAC(datagram + kOffsetChaddr, datagram[2], ':');
    const uint32_t serial = MAC2Serial(mac);
    if (datagram[0] == 2) {
        state.Release();
        HandleForeignReply(datagram, serial);
        return;
    }
    if (!socket || serial == 0)
        return;
    if (!RegisterSerialRequest(serial, IdentificationString(datagram, length)))
        return;

    KBOOTPMachine entry;
    try {
        const auto devices = LoadDevices();
        const auto own = devices->Machines.find(serial);
        if (own != devices->Machines.end()) {
            entry = own->second;
        } else {
            const auto replaced = devices->Replacements.find(serial);
            if (replaced == devices->Replacements.end())
                return;
            const uint32_t other = replaced->second;
            logger->Warning("Device %d is replacing device %d, be sure device %d is turned off",
                            int(serial), int(other), int(other));
            const auto its = devices->Machines.find(other);
            if (its != devices->Machines.end())
                entry = its->second;
        }
    } catch (const std::exception& e) {
        logger->Warning("Could not load devices configuration (%s)", e.what());
        return;
    }
    datagram[0] = 2;
    // The interface of the module's subnet replaces the thread's.
    interface = FindSuitableInterface(entry);
    const KNETInterfaceEx& chosen = interface;
    const uint32_t mask = DottedOrAllOnes(chosen.netmask);
    if (chosen.address.empty() ||
        (mask & DottedOrAllOnes(entry.IP)) != (mask & DottedOrAllOnes(chosen.address)))
        return;
    memset(datagram + kOffsetCiaddr, 0, 4);
    WriteAddress(datagram + kOffsetYiaddr, entry.IP);
    state.Release();
    Notify(mac, kbsAccepted);
    state.Take();
    WriteAddress(datagram + kOffsetSiaddr, chosen.address);
    if (entry.SetNewFirmware) {
        const rozozi::kstring name = entry.Firmware.substr(0, kFileNameMax);
        memset(datagram + kOffsetFile, 0, kFileNameMax + 1);
        memcpy(datagram + kOffsetFile, name.c_str(), name.size());
    }
    memset(datagram + kOffsetSname, 0, kSnameSize);
    const KProbe probeAddress = probe;
    state.Release();

    unsigned char* options = datagram + kHeaderSize;
    options[0] = 1;
    options[1] = 4;
    WriteAddress(options + 2, chosen.netmask);
    options[6] = kOptionEnd;

    if (entry.IP.empty()) {
        logger->Warning(
            "Could not boot OBX serial %d, failed to obtain IP address from configuration",
            int(serial));
        return;
    }
    switch (probeAddress(entry.IP, kProbeTimeoutMs)) {
        case rozozi::kprAnswered:
            LogAddressInUse(serial, entry.IP);
            return;
        case rozozi::kprSilent:
            break;
        default:
            // No probe is no proof that the address is free: nothing is
            // handed out on it.
            logger->Warning("Unable to send ping message");
            return;
    }
    {
        KLocalHold hold(stateLock);
        addressInUse.erase(serial);
    }
    logger->Info("Starting OBX serial %d with IP %s", int(serial), entry.IP.c_str());
    Notify(mac, SendReplies(socket, datagram, chosen) > 0 ? kbsSent : kbsNotSent);
}

bool KBOOTPServer::SendReply(KUDPSock* socket, const unsigned char* reply,
                             const rozozi::kstring& to) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(uint16_t(txPort));
    inet_pton(AF_INET, to.c_str(), &destination.sin_addr);
    int sent;
    {
        KLocalHold hold(sendLock);
        sent = socket->Send(reply, kReplySize, &destination);
    }
    if (sent != kReplySize) {
        logger->Warning("Failed to send bootp response to %s", to.c_str());
        return false;
    }
    return true;
}

int KBOOTPServer::SendReplies(KUDPSock* socket, const unsigned char* reply,
                              const KNETInterfaceEx& chosen) {
    int sent = SendReply(socket, reply, chosen.broadcast) ? 1 : 0;
    KNETInterfaceList listed;
    {
        KLocalHold hold(stateLock);
        listed = interfaces;
    }
    for (const KNETInterfaceEx& interface : listed)
        sent += SendReply(socket, reply, interface.broadcast) ? 1 : 0;
    return sent;
}
