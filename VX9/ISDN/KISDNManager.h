#pragma once
// The one object through which the main library drives the ISDN stack
// library: it loads libpristk, hands it its callbacks, keeps the network
// access interfaces (NAI: one per E1/T1 link with ISDN signalling), maps
// the stack's call ids to ISDN channels, queues the Q.931 requests of the
// channels to the stack from its own thread, and carries the D-channel
// frames between the stack and the HDLC links of the boards and modules.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ROzozi/kstring.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/ISDN/KIsdnStackApi.h"
#include "VX9/Interface/KHDLCRouter.h"
#include "VX9/KSignaling.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/Neighbours/KApiServices.h"

class KDevice;
class KISDNChannel;
class KISDNLib;
class KLogger;
struct KUserInformationEx;
struct KISDNSubaddresses;
struct Q931UserUser;

class KISDNManager : public KApiIsdnManager, public KHdlcOwners {
public:
    static constexpr int MaxNai = 256;
    // The scheduling level the thread that feeds the stack asks for.
    static constexpr int MessageThreadLevel = 2;
    static constexpr uint32_t MaxFrame = 1024;
    static constexpr uint8_t NoTimeslot = 255;
    static constexpr int EvIsdnQueueStatus = 44;

    struct NaiEntry {
        uint32_t device = 0;  // serial
        uint8_t link = 0;
        uint8_t dChannel = 16;
        uint32_t signaling = 0;
        uint8_t activatedOnce = 0;
        uint8_t linkDown = 0;
        uint8_t removed = 0;
        uint8_t t1 = 0;
        const KChannelGroupProfile* profile = nullptr;
        // What the stack was last given for the link.
        ISDNInterfaceConfig config{};
        int32_t incomingDigits = 0;
    };
    // Finds a device by serial; null when none.
    using DeviceFinder = std::function<KDevice*(uint32_t serial)>;

    // Binds the stack, registers the callbacks, starts it and the message
    // thread, and installs the HDLC router and the link stacks of the process.
    explicit KISDNManager(KIsdnStackApi api, DeviceFinder devices = {});
    ~KISDNManager() override;
    // Loads the stack library by file name; a failure is warned through the
    // API monitor as "Unable to load ISDN library: %s" and thrown on.
    static std::unique_ptr<KISDNManager> Load(const char* file = "libpristk.so");
    static KISDNManager* Current();
    static KLogger& Logger();

    void SetTerminated() override { terminated = true; }
    bool IsTerminated() const { return terminated; }

    // ---- Links
    // A link already known with the same settings is left as it is, with
    // its D channel and its calls: only what changed reaches the stack.
    int ConfigureLink(const KIsdnLink& link);
    void RemoveNai(uint32_t device, uint8_t link);
    int GetNaiIndexFromHdlc(KDevice* device, uint8_t link, bool exact);
    int LinkActivateRequest(uint32_t nai);
    static bool IsISDNSignaling(KSignaling signaling);
    static int KSigToISDNSig(KSignaling signaling);
    const NaiEntry& Entry(int nai) const { return nais.at(static_cast<size_t>(nai)); }
    int NaiCount() const { return naiCount; }
    // CM_ISDN_ENABLE_LINK and CM_ISDN_DISABLE_LINK, the command's object the
    // link: the stack is asked to bring the link's D channel up or down.
    static int CmdEnableLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdDisableLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    // Binds the two on a device whose type has their rows.
    static void InstallCommands(KDevice& device);

    // ---- D channel (the HDLC router's ISDN owner)
    void IsdnPhyDataInd(KDevice* device, int link, uint8_t* frame, uint32_t length) override;
    void IsdnPhyDataConf(KDevice* device, int link, int status) override;
    void IsdnLinkActivateInd(KDevice* device, int link) override;
    void IsdnLinkDeactivateInd(KDevice* device, int link) override;
    // The router's SS7 links go to the SS7 manager (KHdlcOwners' own).

    // ---- Channels
    int GetNai(uint32_t device, uint32_t channel);
    // The B-channel number of a channel index within its link.
    uint8_t TimeslotOf(int nai, uint32_t indexInLink) const;
    int32_t CreateCall(const KChannelRef& channel);
    KChannelId GetChannelFromCallId(uint32_t callId);
    bool SetChannelToCallId(uint32_t callId, const KChannelId& channel);
    void ReleaseCallId(uint32_t callId, const KMixerChannel* channel);
    bool IsLinkDown(int nai) const;
    std::recursive_mutex& Mutex() { return mutex; }

    // ---- Requests of the channels, queued to the stack
    struct KSetupArgs {
        rozozi::kstring calling;
        int callingTypeAndPlan = 0;
        int presentation = -1;
        int screening = -1;
        rozozi::kstring called;
        int calledTypeAndPlan = 0;
        int bearer = 16;
        int hlc = 0;
        rozozi::kstring display;
        const KUserInformationEx* userInfo = nullptr;
        const KISDNSubaddresses* subaddresses = nullptr;
    };
    void SetupRequest(uint32_t callId, const KSetupArgs& args);
    void AlertingRequest(uint32_t callId, bool inBand);
    void SetupResponse(uint32_t callId);
    void DisconnectRequest(uint32_t callId, int cause);
    void ReleaseRequest(uint32_t callId, int cause);
    void ProgressIndicationRequest(uint32_t callId, int description);
    void UserInformationRequest(uint32_t callId, const KUserInformationEx& block);
    void SingleStepTransferRequest(uint32_t callId, const rozozi::kstring& destination,
                                   bool awaitConnect);
    void CallTransferRequest(uint32_t primary, uint32_t secondary, bool rerouteing, bool join,
                             bool pathReplace);

    // Filters of the number octets.
    static int IntToTypeOfNumber(int value);
    static int IntToNumberingPlan(int value);

    // The text form of a record the manager and the stack exchange.
    static void MessageDecoder(const IsdnEvent* event, rozozi::kstring& text);
    // One line at the level (above Trace: Error) with the link of the
    // record's NAI, the text and the record's text form.
    void LogIsdnMessage(int level, const char* text, const IsdnEvent* event);

private:
    // The stack's callbacks.
    static void ClientEntry(Q931ClientMsg* message);
    static void ManagementEntry(IsdnEvent* event);
    static uint8_t GetFreeTimeslot(uint32_t nai, uint32_t callId, uint8_t origin);
    static uint8_t GetTimeSlotOfCall(uint32_t callId);
    static int32_t GetCallId(uint32_t nai, uint8_t channel);
    static void SetCallId(uint32_t nai, uint8_t channel, uint32_t callId, uint8_t origin);
    static int LinkActivateRequestEntry(uint32_t nai);
    static int PhyDataReq(uint32_t nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                          uint32_t payloadLength);

    void Route(Q931ClientMsg& message);
    void Manage(IsdnEvent& event);
    KDevice* DeviceOf(int nai) const;
    KChannelRef ChannelOf(int nai, uint8_t bchannel) const;
    KISDNChannel* IsdnChannelOf(const KChannelRef& ref) const;
    uint32_t LinkChannelCount(int nai) const;
    // TimeslotOffsetOption 1: B channels 1 to 30 without skipping timeslot 16.
    bool CountsWithoutDChannel(int nai) const;
    bool ValidNai(uint32_t nai) const { return nai < static_cast<uint32_t>(naiCount); }
    int FindOrAddNai(const KIsdnLink& link);
    static bool SameLink(const NaiEntry& entry, const KIsdnLink& link,
                         const ISDNInterfaceConfig& config);
    int32_t IncomingDigitsOf(const NaiEntry& entry) const;
    int LinkRequest(KDevice* device, int32_t link, bool activate);
    // Fills type, call id and NAI of a request whose call maps to a channel,
    // and queues it; a call without channel drops it with the notice.
    template <typename Record>
    void Queue(uint32_t callId, std::unique_ptr<Record> record, const char* what);
    void MessageThread();

    KIsdnStackApi api;
    DeviceFinder devices;
    std::shared_ptr<KISDNLib> library;  // keeps the stack's file open
    std::atomic<bool> terminated{false};
    std::array<NaiEntry, MaxNai> nais{};
    std::atomic<int> naiCount{0};
    // Links are configured from each device's own thread (a module's control
    // session), many at once when modules connect together: finding or
    // adding a link's entry and configuring it in the stack is one step, so
    // two links never share an interface.
    std::mutex linksMutex;
    std::recursive_mutex mutex;
    std::map<uint32_t, KChannelId> callIds;
    std::mutex queueMutex;
    std::condition_variable queueSignal;
    std::deque<std::unique_ptr<IsdnEvent>> queue;
    bool stopThread = false;
    std::thread messageThread;
    friend class KIsdnLoadedManager;
};
