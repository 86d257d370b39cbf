#pragma once
// The read side of TFTP (RFC 1350) for the modules that boot from this
// host: read requests in octet mode only, 512-byte blocks, one receive
// thread per served interface and one transfer thread per accepted request.
// Only modules of the Devices section are answered, one transfer per module
// at a time, up to the limit given to Start. Every file comes from the
// folder "<work directory>/data/am17/", where each start also writes the
// generated boot files (system.yaml, klog.cfg, replacements.yaml). With a
// tftp AlternativePath set, another TFTP service serves the modules and
// Start only prepares that folder.

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "Tools/BOSY/KBOOTNotifiers.h"
#include "Tools/BOSY/KNETInterface.h"
#include "Tools/BOSY/KThreadCount.h"

class KUDPSock;
class KTFTPServer;

// What the notifier hears about one module.
enum KTFTPStatus : int {
    ktsAccepted = 0,  // a read request of an idle module is taken up
    ktsSending = 1,   // the file is open; the text is its path
    ktsFinished = 2,  // the last block was acknowledged
    ktsNoFileName = 4,
    ktsBadRequest = 5,  // no mode, a mode other than octet, or ".." in the name
    ktsFileNotFound = 7,
    ktsSendFailed = 9,
    ktsAckTimeout = 10,
    ktsSocketFailed = 11,
    ktsCancelled = 12,
    ktsThreadFailed = 13  // a receive thread failed; the text tells why
};

const char* KTFTPStatusName(int status);

// The work order of one transfer: made by the receive thread, freed by the
// transfer thread.
struct KTFTPSubProcess {
    KTFTPServer* server = nullptr;
    rozozi::kstring file;       // full path
    rozozi::kstring interface;  // address the request came in on
    rozozi::kstring client;     // the module's address
    uint16_t clientPort = 0;    // host order
};

class KTFTPServer {
public:
    static constexpr int kStarted = 0;
    static constexpr int kFailed = 1;  // already running, or a thread did not start
    static constexpr int kNoInterfaces = 5;
    static constexpr int kBlockSize = 512;
    static constexpr int kSends = 6;  // sends of one block before giving up

    // Reads the NUL-terminated strings of a request after its opcode.
    class TftpStrParser {
    public:
        TftpStrParser(const unsigned char* buffer, int length) : buffer(buffer), length(length) {}
        // The string at the position, the position then past its NUL; an
        // empty text, the position kept, when no NUL lies before the end.
        rozozi::kstring GetNextString();

    private:
        const unsigned char* buffer;
        int position = 2;
        int length;
    };

    KTFTPServer();
    // Stops, and waits until every thread has left, since they use this
    // object.
    ~KTFTPServer();
    KTFTPServer(const KTFTPServer&) = delete;
    KTFTPServer& operator=(const KTFTPServer&) = delete;

    void SetNotifier(KTFTPNotifier* notifier);

    // kStarted (or prepared for another service), kFailed, kNoInterfaces.
    // An error while writing the generated files goes on to the caller.
    int Start(const KNETInterfaceList& interfaces, int port, int limit);
    // False when it stopped a running server, true when it was not running.
    bool Stop();
    // Stops if running, then waits up to 6 x 2000 ms for the transfers and
    // 3 x 2000 ms for the receive threads.
    void WaitTermination();

    // The receive wait (2000 ms) and the time after a send before the block
    // goes out again (6000 ms); tests shorten them.
    void SetTimeouts(int waitMs, unsigned retransmitMs);

    // The folder the files are served from, with its final slash.
    const rozozi::kstring& Folder() const { return folder; }
    int Transfers();
    int ReceiveThreads();
    // Waits up to timeoutMs of the process clock until no transfer thread
    // runs any more; true once none does.
    bool AwaitTransfersEnded(unsigned timeoutMs) { return transferAlive.WaitFor(1, timeoutMs) == 0; }

    // The generated boot files, written into the folder.
    void CreateSpecialCases();
    void CreateReplacementsYAML();
    // Copies the folder's files into the AlternativePath.
    void CopyFirmwareFiles();

    // False when the module was in the busy table, true otherwise.
    bool FreeMachine(const rozozi::kstring& client);
    void NotifyClient(const rozozi::kstring& client, int status, const rozozi::kstring& text = "");

    static void* ThreadStarter(KTFTPServer* server);
    static void* ProtocolThreadStarter(KTFTPSubProcess* order);
    void ProcessRequest(const unsigned char* packet, int length, const rozozi::kstring& interface,
                        const sockaddr_in* sender);
    static void SendErrorPacket(KUDPSock* socket, uint8_t code, const rozozi::kstring& message,
                                const sockaddr_in* destination);

private:
    void RunReceiver();
    void ServerThread(const KNETInterfaceEx& interface);
    void ProtocolThread(KTFTPSubProcess* order);
    static FILE* OpenServed(const rozozi::kstring& name, rozozi::kstring& refusal);
    void SendFile(const KTFTPSubProcess& order);
    // Sends one block until it is acknowledged: true when it was, false
    // when the transfer ended (with its status reported).
    enum class BlockResult { Acknowledged, Failed, Cancelled };
    BlockResult SendBlock(KUDPSock& socket, const sockaddr_in& to, const KTFTPSubProcess& order,
                          uint16_t block, const unsigned char* data, int size);
    void ClearBusy(const rozozi::kstring& client);

    std::map<rozozi::kstring, bool> busy;
    std::atomic<bool> running{false};
    void* stateLock;
    void* notifierLock;
    KTFTPNotifier* notifier = nullptr;
    uint32_t port = 0;
    int receiveThreads = 0;
    int transfers = 0;
    int transferLimit = 64;
    KNETInterfaceList interfaces;
    std::unique_ptr<KLogger> logger;
    rozozi::kstring folder;
    // Every started thread that has not yet left, receive and transfer.
    KThreadCount receiveAlive;
    KThreadCount transferAlive;
    std::atomic<int> waitMs{2000};
    std::atomic<unsigned> retransmitMs{6000};
};
