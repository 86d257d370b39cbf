#pragma once
// What an ISUP channel asks of the SS7 manager: the binding of the channel
// to its circuit for the life of a call, and the call-control and
// maintenance requests for that circuit. The manager (VX9/SS7/) implements
// it; the channels live in the library core, which knows the manager only
// through this interface and the provider it installs.
//
// Numbering: dev is the serial number of the channel's device, chn its
// device-wide channel index; addr the host of the board (empty: this
// process).

#include <atomic>
#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/Channels/KChannelId.h"

class KISUPChannel;

// The content of an initial address message as the manager carries it.
struct KIsupIAMRequest {
    rozozi::kstring callingNumber;
    rozozi::kstring calledNumber;
    int32_t category = 10;
    int32_t presentation = 0;
    int32_t screening = 0;
    int32_t callingNature = 3;
    int32_t calledNature = 3;
};

// The answers an ISUP channel waits for, each bounded by its ISUP timer.
enum class KIsupWait : int {
    AddressComplete,  // T7: the ACM (or an answer) after the IAM
    Answer,           // T9: the answer after the ACM
    ReleaseComplete,  // T5: the RLC after the REL
};

class KSS7CircuitControl {
public:
    virtual ~KSS7CircuitControl() = default;

    // The bound channel of the circuit, or an empty id.
    virtual KChannelId GetChannels(int dev, int chn) = 0;
    // False (after a Warning) when the circuit is already bound.
    virtual bool SetChannels(int dev, int chn, KChannelId channel) = 0;
    // Binds the channel of an incoming call and raises its seizure start;
    // false when the circuit is bound already or the manager is ending.
    virtual bool SetChannelsReceive(int dev, int chn, KISUPChannel& channel) = 0;
    virtual void ReleaseChannels(int dev, int chn) = 0;

    virtual void SetupRequest(int dev, int chn, const KIsupIAMRequest& iam,
                              const rozozi::kstring& addr, const char* isupParam) = 0;
    virtual void AddressCompResponse(int dev, int chn, const rozozi::kstring& addr) = 0;
    // eventInfo 1 alerting, 3 in-band information available.
    virtual void AlertingRequest(int dev, int chn, unsigned char eventInfo,
                                 const rozozi::kstring& addr, const char* isupParam) = 0;
    virtual void SetupResponse(int dev, int chn, const rozozi::kstring& addr,
                               const char* isupParam) = 0;
    virtual void ReleaseRequest(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                                const char* isupParam) = 0;
    // The cause goes on the wire only when it is not 0.
    virtual void ReleaseResponse(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                                 const char* isupParam) = 0;
    virtual void BlockingRequest(int dev, int chn, const rozozi::kstring& addr) = 0;
    virtual void UnblockingRequest(int dev, int chn, const rozozi::kstring& addr) = 0;
    virtual void ResetCircuitRequest(int dev, int chn, const rozozi::kstring& addr) = 0;
    // The check tone of the circuit's continuity test came back (true) or
    // went (false) on the channel.
    virtual void CheckToneReport(int dev, int chn, bool present) = 0;

    // How long a channel waits for the answer, in milliseconds (its ISUP
    // timer); 0: no limit.
    virtual unsigned WaitLimitMs(KIsupWait wait) = 0;

    // Answers the process's manager, creating it on first use; its
    // failure reaches the caller. Installed by the SS7 manager's unit.
    using Provider = KSS7CircuitControl& (*)();
    static void SetProvider(Provider provider) { installed = provider; }
    // Null when the library was built without an SS7 manager.
    static Provider GetProvider() { return installed.load(); }

    // The process's manager as it is now, never created by the asking, or
    // null: a stop deletes the manager before the channels, which therefore
    // ask for it at every use and keep no pointer of their own. Installed
    // by the SS7 manager's unit.
    using Lookup = KSS7CircuitControl* (*)();
    static void SetLookup(Lookup lookup) { present = lookup; }
    static KSS7CircuitControl* Current() {
        Lookup lookup = present.load();
        return lookup ? lookup() : nullptr;
    }

private:
    static inline std::atomic<Provider> installed{nullptr};
    static inline std::atomic<Lookup> present{nullptr};
};
