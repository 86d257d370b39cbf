#include "Tools/BOSY/KTFTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/BOSYService.h"
#include "Tools/BOSY/KScoped.h"
#include "Tools/BOSY/KUDPSock.h"

namespace {

constexpr int kReceiveBuffer = 1536;
constexpr int kAckBuffer = 516;
constexpr int kShortestRequest = 10;  // opcode, a 1-byte name, "octet", two NULs
constexpr uint16_t kOpRead = 1;
constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr uint16_t kOpError = 5;
constexpr unsigned kStartPauseMs = 250;
constexpr unsigned kTerminationWaitMs = 2000;
constexpr int kTransferWaits = 6;
constexpr int kReceiveWaits = 3;
constexpr size_t kLongestMessage = 511;

uint16_t BigEndian16(const unsigned char* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

// A name that would leave the served folder.
bool IsMalicious(const rozozi::kstring& name) {
    return name.find("..") != rozozi::kstring::npos || (!name.empty() && name[0] == '/');
}

}  // namespace

const char* KTFTPStatusName(int status) {
    switch (status) {
        case ktsAccepted:
            return "accepted";
        case ktsSending:
            return "sending";
        case ktsFinished:
            return "finished";
        case ktsNoFileName:
            return "no file name";
        case ktsBadRequest:
            return "bad request";
        case ktsFileNotFound:
            return "file not found";
        case ktsSendFailed:
            return "send failed";
        case ktsAckTimeout:
            return "ack timeout";
        case ktsSocketFailed:
            return "socket failed";
        case ktsCancelled:
            return "cancelled";
        case ktsThreadFailed:
            return "thread failed";
        default:
            return "unknown";
    }
}

rozozi::kstring KTFTPServer::TftpStrParser::GetNextString() {
    for (int i = position; i < length; ++i) {
        if (buffer[i] == 0) {
            rozozi::kstring text(reinterpret_cast<const char*>(buffer + position),
                                 size_t(i - position));
            position = i + 1;
            return text;
        }
    }
    return "";
}

KTFTPServer::KTFTPServer()
    : stateLock(KHostSystem::CreateLocalMutex()),
      notifierLock(KHostSystem::CreateLocalMutex()),
      logger(std::make_unique<KLogger>(klsBOSY, klBosyTFTP, "TFTP", "bosy", 16)) {
    folder.sprintf("%s/data/am17/", KHostSystem::GetWorkDirectory());
}

KTFTPServer::~KTFTPServer() {
    Stop();
    transferAlive.WaitAll();
    receiveAlive.WaitAll();
    KHostSystem::DeleteLocalMutex(notifierLock);
    KHostSystem::DeleteLocalMutex(stateLock);
}

void KTFTPServer::SetNotifier(KTFTPNotifier* newNotifier) {
    KLocalHold hold(stateLock);
    notifier = newNotifier;
}

void KTFTPServer::SetTimeouts(int wait, unsigned retransmit) {
    waitMs = wait;
    retransmitMs = retransmit;
}

int KTFTPServer::Transfers() {
    KLocalHold hold(stateLock);
    return transfers;
}

int KTFTPServer::ReceiveThreads() {
    KLocalHold hold(stateLock);
    return receiveThreads;
}

int KTFTPServer::Start(const KNETInterfaceList& list, int newPort, int limit) {
    KLocalHold hold(stateLock);
    if (running)
        return kFailed;
    CreateSpecialCases();
    const auto settings = config::KConfig<config::BOSYCfg, 0>::instance(false)->Get();
    if (!settings->tftp.AlternativePath.empty()) {
        logger->Info("Alternative service may be running with path: %s",
                     settings->tftp.AlternativePath.c_str());
        CopyFirmwareFiles();
        return kStarted;
    }
    port = uint32_t(newPort);
    transferLimit = limit;
    if (list.empty())
        return kNoInterfaces;
    interfaces = list;
    receiveThreads = 0;
    transfers = 0;
    running = true;
    for (size_t i = 0; i < list.size(); ++i) {
        receiveAlive.Enter();
        if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ThreadStarter), this)) {
            receiveAlive.Leave();
            KHostSystem::Delay(kStartPauseMs);
            Stop();
            return kFailed;
        }
    }
    // The threads take their interfaces once the lock is released.
    KHostSystem::Delay(kStartPauseMs);
    return kStarted;
}

bool KTFTPServer::Stop() {
    KLocalHold hold(stateLock);
    return !running.exchange(false);
}

void KTFTPServer::WaitTermination() {
    if (running)
        Stop();
    const int transfersLeft = transferAlive.WaitFor(kTransferWaits, kTerminationWaitMs);
    const int receiversLeft = receiveAlive.WaitFor(kReceiveWaits, kTerminationWaitMs);
    if (transfersLeft + receiversLeft > 0)
        logger->Warning("Leaving with %d (%d + %d) threads running.", transfersLeft + receiversLeft,
                        receiversLeft, transfersLeft);
}

bool KTFTPServer::FreeMachine(const rozozi::kstring& client) {
    KLocalHold hold(stateLock);
    auto entry = busy.find(client);
    if (entry == busy.end())
        return true;
    entry->second = false;
    return false;
}

void KTFTPServer::ClearBusy(const rozozi::kstring& client) {
    busy[client] = false;
}

void KTFTPServer::NotifyClient(const rozozi::kstring& client, int status,
                               const rozozi::kstring& text) {
    KTFTPNotifier* current;
    {
        KLocalHold hold(stateLock);
        current = notifier;
    }
    if (!current)
        return;
    KLocalHold hold(notifierLock);
    current->ClientStatus(client.c_str(), status, text.c_str());
}

void* KTFTPServer::ThreadStarter(KTFTPServer* server) {
    _NotifyThreadInit("Tools/BOSY/KTFTPServer", "ThreadStarter", 144);
    if (!server) {
        BOSYService::Logger().Error("Critical error in server thread, OBJECT is NULL");
        return nullptr;
    }
    server->RunReceiver();
    return nullptr;
}

void KTFTPServer::RunReceiver() {
    KNETInterfaceEx interface;
    const char* failure = nullptr;
    {
        KLocalHold hold(stateLock);
        ++receiveThreads;
        if (interfaces.empty()) {
            failure = "Empty interface list";
        } else {
            try {
                interface = interfaces.front();
                interfaces.pop_front();
            } catch (...) {
                failure = "Interface list error";
            }
        }
    }
    if (failure) {
        logger->Error("%s", failure);
        NotifyClient("", ktsThreadFailed, failure);
    } else {
        try {
            ServerThread(interface);
        } catch (const KBaseException& e) {
            logger->Error("Error in server thread > %s", e.what());
            NotifyClient("", ktsThreadFailed,
                         rozozi::kstring().sprintf("error in server thread: %s", e.what()));
        } catch (...) {
            logger->Error("Critical error in server thread");
            NotifyClient("", ktsThreadFailed, "error in server thread");
        }
    }
    {
        KLocalHold hold(stateLock);
        --receiveThreads;
    }
    // The last touch of this object: the destructor may run right after.
    receiveAlive.Leave();
}

void KTFTPServer::ServerThread(const KNETInterfaceEx& interface) {
    rozozi::kstring socketError;
    {
        KUDPSock socket(interface.address, int(port), true);
        logger->Trace("Listening on %s:%d", interface.address.c_str(), int(port));
        std::vector<unsigned char> buffer(kReceiveBuffer);
        while (running && socketError.empty()) {
            sockaddr_in sender{};
            const int got = socket.Receive(buffer.data(), kReceiveBuffer, &sender, waitMs);
            if (!running)
                break;
            if (got == KUDPSock::kTimeOut)
                continue;
            if (got == KUDPSock::kWaitFailed)
                logger->Warning("Timeout waiting for packet[ %i ]", socket.LastError());
            else if (got == KUDPSock::kReceiveFailed)
                socketError.sprintf("Socket error receiving packet [%d]", socket.LastError());
            else
                ProcessRequest(buffer.data(), got, interface.address, &sender);
        }
    }
    if (!socketError.empty())
        throw rozozi::KException(socketError);
}

void KTFTPServer::ProcessRequest(const unsigned char* packet, int length,
                                 const rozozi::kstring& interface, const sockaddr_in* sender) {
    KLocalHold hold(stateLock);
    if (transfers >= transferLimit) {
        logger->Warning("Max clients(%d) reached", transferLimit);
        return;
    }
    if (length < kShortestRequest || !sender)
        return;
    if (sender->sin_port == 0) {
        logger->Warning("Invalid tftp port request");
        return;
    }
    const rozozi::kstring client = AddressText(sender->sin_addr);
    if (!config::KConfig<config::BOSYDevs, 0>::instance()->FindByAddress(client)) {
        logger->Notice("Machine requesting file is not in list (%s)", client.c_str());
        return;
    }
    if (busy[client]) {
        logger->Trace("Machine requesting file is busy");
        return;
    }
    const uint16_t opcode = BigEndian16(packet);
    if (opcode != kOpRead) {
        logger->Info("Invalid tftp request [%i] from %s", int(opcode), client.c_str());
        return;
    }
    busy[client] = true;
    hold.Release();
    NotifyClient(client, ktsAccepted);
    hold.Take();

    TftpStrParser parser(packet, length);
    rozozi::kstring name = parser.GetNextString();
    auto refuse = [&](int status) {
        ClearBusy(client);
        hold.Release();
        NotifyClient(client, status);
    };
    if (name.empty()) {
        logger->Trace("FirmwareName size == 0 (%s)", client.c_str());
        return refuse(ktsNoFileName);
    }
    rozozi::kstring mode = parser.GetNextString();
    if (mode.empty()) {
        logger->Trace("RemoteRequestMode size == 0 (%s)", client.c_str());
        return refuse(ktsBadRequest);
    }
    rozozi::kstring lower = mode;
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    if (lower != "octet") {
        logger->Trace("RequestMode '%s' is not supported. Only 'octet' is supported (%s)",
                      mode.c_str(), client.c_str());
        return refuse(ktsBadRequest);
    }
    const auto settings = config::KConfig<config::BOSYCfg, 0>::instance(false)->Get();
    auto mapped = settings->Firmwares.find(name);
    if (mapped != settings->Firmwares.end()) {
        logger->Trace("Requested firmware '%s' mapped to '%s'", name.c_str(),
                      mapped->second.c_str());
        name = mapped->second;
    }
    if (IsMalicious(name)) {
        logger->Warning("Malicious firmware request: '%s'", name.c_str());
        return refuse(ktsBadRequest);
    }
    auto* order =
        new KTFTPSubProcess{this, folder + name, interface, client, ntohs(sender->sin_port)};
    logger->Trace("Request ip=%s file=%s", client.c_str(), order->file.c_str());
    // The slot is taken here, under the lock that checked the limit: the
    // next request of modules booting together is read before the started
    // thread has run at all.
    ++transfers;
    transferAlive.Enter();
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ProtocolThreadStarter), order)) {
        transferAlive.Leave();
        --transfers;
        logger->Warning("Unable to start processing thread!");
        ClearBusy(client);
        delete order;
    }
}

void* KTFTPServer::ProtocolThreadStarter(KTFTPSubProcess* order) {
    _NotifyThreadInit("Tools/BOSY/KTFTPServer", "ProtocolThreadStarter", 408);
    if (!order) {
        BOSYService::Logger().Error("Critical error in protocol thread SPInfo is NULL");
        return nullptr;
    }
    if (!order->server) {
        BOSYService::Logger().Error("Critical error in protocol thread, OBJECT is NULL");
        delete order;
        return nullptr;
    }
    order->server->ProtocolThread(order);
    return nullptr;
}

void KTFTPServer::ProtocolThread(KTFTPSubProcess* order) {
    try {
        CreateReplacementsYAML();
    } catch (const std::exception& e) {
        // The module still gets its files; replacements.yaml keeps its
        // last good content.
        logger->Error("Error in protocol thread (%s:%s)> %s", order->client.c_str(),
                      order->file.c_str(), e.what());
    }
    try {
        SendFile(*order);
    } catch (const KBaseException& e) {
        logger->Error("Error in protocol thread (%s:%s)> %s", order->client.c_str(),
                      order->file.c_str(), e.what());
    } catch (...) {
        logger->Error("Critical error in protocol thread (%s:%s)", order->client.c_str(),
                      order->file.c_str());
    }
    FreeMachine(order->client);
    {
        KLocalHold hold(stateLock);
        --transfers;
    }
    delete order;
    // The last touch of this object: the destructor may run right after.
    transferAlive.Leave();
}

// Only a regular file that is no link is served: a link planted in the boot
// folder would serve whatever file it names, a folder would go out as an
// empty file and a FIFO would hold the transfer. Null when the file is
// missing or refused (refusal then says why).
FILE* KTFTPServer::OpenServed(const rozozi::kstring& name, rozozi::kstring& refusal) {
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            refusal = "a link";
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        refusal = "not a regular file";
        close(fd);
        return nullptr;
    }
    (void)fcntl(fd, F_SETFL, 0);
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

void KTFTPServer::SendFile(const KTFTPSubProcess& order) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(order.clientPort);
    inet_pton(AF_INET, order.client.c_str(), &to.sin_addr);
    KUDPSock socket(order.interface, 0, true);
    rozozi::kstring refusal;
    FILE* file = OpenServed(order.file, refusal);
    if (!refusal.empty())
        logger->Warning("Client %s file [%s] refused: %s", order.client.c_str(),
                        order.file.c_str(), refusal.c_str());
    if (!file) {
        logger->Warning("Client %s file [%s] not found!", order.client.c_str(), order.file.c_str());
        NotifyClient(order.client, ktsFileNotFound);
        SendErrorPacket(&socket, 1, "File not found", &to);
        return;
    }
    logger->Trace("Client %s sending file: %s", order.client.c_str(), order.file.c_str());
    NotifyClient(order.client, ktsSending, order.file);
    uint16_t block = 1;
    bool finished = false;
    unsigned char data[kBlockSize];
    while (running && !finished) {
        const int size = int(fread(data, 1, sizeof data, file));
        switch (SendBlock(socket, to, order, block, data, size)) {
            case BlockResult::Acknowledged:
                ++block;  // wraps from 65535 to 0
                if (size < kBlockSize) {
                    logger->Trace("Client %s send finish", order.client.c_str());
                    NotifyClient(order.client, ktsFinished);
                    finished = true;
                }
                break;
            case BlockResult::Failed:
                finished = true;
                break;
            case BlockResult::Cancelled:
                break;
        }
    }
    fclose(file);
    if (!finished) {
        logger->Trace("Client %s operation cancelled", order.client.c_str());
        NotifyClient(order.client, ktsCancelled);
        SendErrorPacket(&socket, 0, "Operation cancelled", &to);
    }
}

KTFTPServer::BlockResult KTFTPServer::SendBlock(KUDPSock& socket, const sockaddr_in& to,
                                                const KTFTPSubProcess& order, uint16_t block,
                                                const unsigned char* data, int size) {
    std::vector<unsigned char> packet(4 + size_t(size));
    packet[0] = 0;
    packet[1] = kOpData;
    packet[2] = uint8_t(block >> 8);
    packet[3] = uint8_t(block);
    std::copy(data, data + size, packet.begin() + 4);
    unsigned char reply[kAckBuffer];
    for (int sends = kSends;; --sends) {
        if (sends == 0) {
            NotifyClient(order.client, ktsAckTimeout);
            logger->Warning("Timed out waiting ack from %s", order.client.c_str());
            SendErrorPacket(&socket, 0, "Timed out waiting ack", &to);
            return BlockResult::Failed;
        }
        if (socket.Send(packet.data(), int(packet.size()), &to) < int(packet.size())) {
            logger->Error("Client %s error sending data to socket [%i]", order.client.c_str(),
                          socket.LastError());
            NotifyClient(order.client, ktsSendFailed);
            return BlockResult::Failed;
        }
        const unsigned sent = KHostSystem::GetTick();
        while (running) {
            sockaddr_in from{};
            const int got = socket.Receive(reply, sizeof reply, &from, waitMs);
            if (got == KUDPSock::kWaitFailed || got == KUDPSock::kReceiveFailed) {
                NotifyClient(order.client, ktsSocketFailed);
                logger->Error("Error while waiting socket [%i] from %s", socket.LastError(),
                              order.client.c_str());
                SendErrorPacket(&socket, 0, "Socket error while waiting ack", &to);
                return BlockResult::Failed;
            }
            if (got == 4 && from.sin_addr.s_addr == to.sin_addr.s_addr &&
                from.sin_port == to.sin_port && BigEndian16(reply) == kOpAck &&
                BigEndian16(reply + 2) == block)
                return BlockResult::Acknowledged;
            // The tick wraps modulo 2^32.
            if (unsigned(KHostSystem::GetTick() - sent) > retransmitMs)
                break;
        }
        if (!running)
            return BlockResult::Cancelled;
    }
}

void KTFTPServer::SendErrorPacket(KUDPSock* socket, uint8_t code, const rozozi::kstring& message,
                                  const sockaddr_in* destination) {
    if (!destination) {
        BOSYService::Logger().Warning("Invalid address to send packet");
        return;
    }
    const size_t length = std::min(message.size(), kLongestMessage);
    std::vector<unsigned char> packet{0, kOpError, 0, code};
    packet.insert(packet.end(), message.begin(), message.begin() + long(length));
    packet.push_back(0);
    socket->Send(packet.data(), int(packet.size()), destination);
}
