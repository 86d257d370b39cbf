#pragma once
// The BOOTP server of the Ethernet-attached modules (RFC 951 with the
// RFC 1497 vendor area). A module's boot loader broadcasts a request to
// RxPort; the server recognises the module by the serial number in its
// hardware address, records the identification string of vendor option 43
// in the module register, looks the module up in the Devices section,
// probes its address by ICMP echo and broadcasts a 247-byte reply to TxPort
// with the module's address, the host's address and the interface's
// netmask. Replies of other BOOTP servers that reach TxPort are logged.
//
// One receive thread serves every interface; each datagram gets a worker
// thread of its own, at most 10 per interface.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/KBOOTNotifiers.h"
#include "Tools/BOSY/KNETInterface.h"
#include "Tools/BOSY/KThreadCount.h"

class KUDPSock;

// The progress phases reported to the notifier.
enum KBOOTStatus : int {
    kbsAccepted = 0,     // the reply carries the module's address
    kbsSent = 1,         // sent on at least one interface
    kbsNotSent = 2,      // sent on no interface
    kbsThreadFailed = 3  // the receive thread failed
};

class KBOOTPServer {
public:
    // One kind of slot module.
    struct KSlotTypes {
        rozozi::kstring name;  // as it appears in the board description
        uint32_t kind = 0;     // 0 empty, 1 GSM, 2 FXS, 3 FXO, 4 E1 BNC, 5 E1-HI, 6 E1 RJ45
        uint32_t count = 0;    // modems, lines or E1 links
        uint32_t variant = 1;  // FXO line-chip family 1 or 2; 1 otherwise
    };
    // One line of the module register.
    struct KLogMapAux {
        uint32_t time = 0;  // of the last request, seconds since the epoch
        rozozi::kstring description;
    };
    static constexpr int kDatagramSize = 1536;
    static constexpr int kReplySize = 247;
    // The work order of one worker thread.
    struct RequestParameters {
        KBOOTPServer* server = nullptr;
        unsigned char datagram[kDatagramSize] = {};
        int length = 0;
        // The request socket; null for a datagram that came to TxPort.
        std::shared_ptr<KUDPSock> socket;
        KNETInterfaceEx interface;
    };
    // The address probe: 0 answered, 1 no probe could be made, 2 silent.
    using KProbe = std::function<int(const rozozi::kstring& address, unsigned timeoutMs)>;

    static constexpr int kStarted = 0;
    static constexpr int kFailed = 1;
    static constexpr int kNoInterfaces = 5;

    KBOOTPServer();
    // Stops, and waits until the receive thread and every worker have left,
    // since they use this object.
    ~KBOOTPServer();
    KBOOTPServer(const KBOOTPServer&) = delete;
    KBOOTPServer& operator=(const KBOOTPServer&) = delete;

    void SetNotifier(KBOOTPNotifier* notifier);
    // The address probe (the ICMP echo probe unless replaced).
    void SetProbe(KProbe probe);

    int Start(const KNETInterfaceList& interfaces, int rxPort, int txPort);
    // False when it was running, true when it was not.
    bool Stop();
    // Stops and waits up to three times 1000 ms for the receive thread.
    void WaitTermination();

    // Whether the four bytes (network order) are a served interface address.
    bool IsThisIPMine(const unsigned char* address);
    // The first interface whose subnet holds the entry's address; three
    // empty texts when none does.
    KNETInterfaceEx FindSuitableInterface(const KBOOTPMachine& entry);

    static rozozi::kstring ByteArray2MAC(const unsigned char* bytes, unsigned length,
                                         char separator);
    // The serial number of a module's MAC text; 0 for any other address.
    static uint32_t MAC2Serial(const rozozi::kstring& mac);
    static rozozi::kstring Serial2MAC(uint32_t serial, char separator);

    // Board identification (vendor option 43) and the module register.
    KSlotTypes ProcessSlotString(const rozozi::kstring& slots, unsigned index, unsigned serial);
    rozozi::kstring GetAddInfoString(unsigned serial, const rozozi::kstring& identification);
    // Records the request in the register; true when the module may be
    // answered.
    bool RegisterSerialRequest(unsigned serial, const rozozi::kstring& identification);
    void ResetSerialRequests();
    static bool isValidOBXSlotOrder(unsigned first, unsigned next);
    static bool isValidOBXSlotOrder(unsigned kindA, unsigned kindB, unsigned kindC);

    const rozozi::kstring& RegisterPath() const { return registerPath; }
    uint32_t Workers();

    // The text of vendor option 43, found the way the boot loaders expect:
    // the first byte 43 from offset 240 is its code, other options are not
    // skipped; a byte 255 anywhere, or the end of the datagram, before the
    // string's end leaves it empty.
    static rozozi::kstring IdentificationString(const unsigned char* datagram, int length);

    // Thread entries and the handling of one datagram.
    static void* ThreadStarter(KBOOTPServer* server);
    static void* ProcessRequestThread(RequestParameters* parameters);
    void ProcessRequest(unsigned char* datagram, int length, KUDPSock* socket,
                        KNETInterfaceEx interface);

private:
    void ServerThread(KNETInterfaceEx interface);
    void RunReceiveThread();
    void CreateProcessRequestThread(const unsigned char* datagram, int length,
                                    const std::shared_ptr<KUDPSock>& socket,
                                    const KNETInterfaceEx& interface);
    void Notify(const rozozi::kstring& client, int phase);
    void HandleForeignReply(const unsigned char* datagram, uint32_t serial);
    // The Devices section, loaded again from its file.
    std::shared_ptr<const config::KBOSYDevsValues> LoadDevices();
    void LogAddressInUse(uint32_t serial, const rozozi::kstring& ip);
    int SendReplies(KUDPSock* socket, const unsigned char* reply, const KNETInterfaceEx& chosen);
    bool SendReply(KUDPSock* socket, const unsigned char* reply, const rozozi::kstring& to);
    std::map<uint32_t, KLogMapAux> ReadRegister();
    void WriteRegister(const std::map<uint32_t, KLogMapAux>& entries);

    std::map<rozozi::kstring, KSlotTypes> slotTypes;
    std::map<uint32_t, uint32_t> identificationErrors;  // serial -> tick
    std::map<uint32_t, uint32_t> addressInUse;          // serial -> tick
    std::atomic<bool> running{false};
    void* stateLock;
    void* notifierLock;
    void* sendLock;
    void* workerLock;
    KBOOTPNotifier* notifier = nullptr;
    int rxPort = 0;
    int txPort = 0;
    std::atomic<int> receiveThreads{0};
    // The receive thread and the workers, for the waits on their end.
    KThreadCount receiveAlive;
    KThreadCount workersAlive;
    uint32_t workers = 0;
    uint32_t workerLimit = 0;
    KNETInterfaceList interfaces;
    std::unique_ptr<KLogger> logger;
    rozozi::kstring registerPath;
    KProbe probe;
};
