#pragma once
// The one object through which everything outside the SS7 stack talks to
// SS7: the board layer reports the state and the signal units of the E1
// links configured for ISUP, the ISUP channels ask for call-control and
// maintenance actions on their circuits, and the API asks "ss7" text
// queries. Two roles implement it: the server runs the stack here, the
// client forwards to a server over the remote SS7 link. The base keeps what
// both share: the registered signalling links and the binding of channels
// to circuits.
//
// Numbering: dev is a device's serial number, link the E1 link index on it,
// chn the device-wide channel index (30 per E1 link: timeslots 1 to 15 and
// 17 to 31), addr the host whose board carries the link (empty: this
// process).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/KSignaling.h"
#include "VX9/Neighbours/KApiServices.h"
#include "VX9/SS7/KSS7BoardLinks.h"
#include "VX9/SS7/KSS7CircuitControl.h"
#include "ss7/config/KSs7Timers.h"

class KDevice;

// One registered signalling link.
struct KSS7Link {
    // The last state the board reported for the link.
    enum State : int32_t { kActivated = 0, kDeactivated = 1, kNoneYet = 2 };

    KDevice* device = nullptr;
    int32_t link = 0;
    KSignaling signaling = ksigISUP;
    // Put in service with the stack (server: activation asked of the board;
    // client: the server accepted the link).
    mutable uint8_t enabled = 0;
    mutable int32_t state = kNoneYet;
};

class KSS7Manager : public KApiSS7Manager, public KSS7CircuitControl, public KSS7BoardLinks {
public:
    static constexpr int kChannelsPerLink = 30;

    KSS7Manager();
    ~KSS7Manager() override;
    KSS7Manager(const KSS7Manager&) = delete;
    KSS7Manager& operator=(const KSS7Manager&) = delete;

    // The process's single manager; null until created.
    static std::atomic<KSS7Manager*> Instance;
    // True while a manager exists.
    static std::atomic<bool> Active;
    // Set by the destructor and never cleared: event handling and channel
    // binding refuse work from then on.
    static std::atomic<bool> IsTerminated;
    static KLogger& Logger();

    // Creates the process's manager once, under a lock, in the role the
    // remote-link configuration gives; a failure reaches the caller and
    // leaves Instance null. Answers the manager.
    static KSS7Manager& InitializeVX9Remote();
    // The process's manager, created on first use. While the manager is
    // installed in the library (the default of a program that links it),
    // the library creates it, owns it and deletes it at its stop.
    static KSS7Manager& Obtain();
    // Makes the library create the process's manager when it first needs
    // it (the "ss7" queries, the links' registration, the HDLC path, the
    // ISUP channels) and own it from then on; false removes it.
    static void InstallInLibrary(bool install = true);

    // The board side (FinalizeInit, the link indications and signal units)
    // is that of KSS7BoardLinks.
    virtual void EnableLink(int dev, int link, KSignaling signaling,
                            const rozozi::kstring& addr) = 0;
    // 0 answered, 1 not.
    virtual int QueryInformation(const char* query, char* answer, unsigned size) = 0;
    // The channels' requests are those of KSS7CircuitControl.

    // The API front end's view.
    // Ends the remote SS7 link's sessions (and the server's listener).
    void FinalizeRemote() override;
    int QueryInformation(const char* query, char* buffer, int size) override {
        return QueryInformation(query, buffer, size < 0 ? 0u : static_cast<unsigned>(size));
    }

    // Registers a link (a second registration of the same device and link
    // keeps the first), then announces it with EnableLink outside the links
    // mutex, so that the one lock order (groups, then links) holds.
    void AddLink(KDevice* device, int link, KSignaling signaling) override;
    // Throws "%s(%d): Invalid link D%d L%d" when the link is not registered.
    KSS7Link& GetLink(int dev, int link);
    // The registered links in set order (device, then link index).
    std::vector<KSS7Link> Links();

    KChannelId GetChannels(int dev, int chn) override;
    bool SetChannels(int dev, int chn, KChannelId channel) override;
    bool SetChannelsReceive(int dev, int chn, KISUPChannel& channel) override;
    void ReleaseChannels(int dev, int chn) override;

    // Applies a block of circuit status bytes (one per channel from chn on)
    // to the ISUP channels of the link's device: blocking, unblocking,
    // release of a circuit found idle, clearing of a call the circuit does
    // not hold. Throws for an unregistered link or a channel beyond the
    // device's list; 1 when the link has no device.
    int ChannelStatus(int dev, int chn, const unsigned char* status, unsigned count);

    // Each wait is bounded by its ISUP timer, whose value the role knows.
    unsigned WaitLimitMs(KIsupWait wait) final { return IsupTimerMs(TimerOf(wait)); }
    static tagIsupTimer TimerOf(KIsupWait wait);

    // The new call of a CM_MAKE_CALL parameter text (the keys both roles
    // write), with its ISUP parameter text when asked for.
    static KIsupIAMRequest ReadMakeCall(const std::string& text, rozozi::kstring* isupParam);
    // The same text written: the client's command, the server's new call
    // event; the ISUP parameter text only where given.
    static rozozi::kstring WriteMakeCall(const KIsupIAMRequest& iam, const char* isupParam);
    // Appends key="value", a blank before every pair but the first.
    static void AddParam(rozozi::kstring& text, const char* key, const rozozi::kstring& value);

    // The trace line of a channel's request, written by the instance whose
    // channel made it (the client, or the server for its own channels).
    struct RequestLine {
        static rozozi::kstring Setup(const KIsupIAMRequest& iam);
        static rozozi::kstring Alerting(unsigned char eventInfo);
        static rozozi::kstring Release(unsigned char cause);
        static rozozi::kstring ReleaseResponse(unsigned char cause);
        static constexpr const char* kAddressComplete = ">AddressCompResponse";
        static constexpr const char* kSetupResponse = ">SetupResponse";
        static constexpr const char* kBlocking = ">BlockingRequest";
        static constexpr const char* kUnblocking = ">UnblockingRequest";
        static constexpr const char* kReset = ">ResetCircuitRequest";
    };

    // "localhost" and 127.0.0.1 both name this host.
    static bool IsLocal(const rozozi::kstring& address);

protected:
    // The value of an ISUP timer in ms: the server's configured one, the
    // client's default (the timers run at its server).
    virtual unsigned IsupTimerMs(tagIsupTimer timer) = 0;

    // No longer the process's manager: the first step of a role's
    // destructor, so that no channel reaches a manager being torn down.
    void Withdraw();

    struct KBound {
        int dev;
        int chn;
        KChannelId channel;
    };
    struct KLinkOrder {
        bool operator()(const KSS7Link& a, const KSS7Link& b) const {
            return a.device != b.device ? a.device < b.device : a.link < b.link;
        }
    };

    std::recursive_mutex linksMutex;
    std::set<KSS7Link, KLinkOrder> links;
    std::recursive_mutex channelsMutex;
    std::vector<KBound> bound;
};
