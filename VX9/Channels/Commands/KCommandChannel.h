#pragma once
// What the channel command handlers and the media-server requests need of a
// channel. The channel implements it; operations a channel class lacks throw
// KNotImplementedException "Function %s not implemented".

#include <cstdarg>
#include <cstdint>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

class KConnectParams;
class KDisconnectParams;
class KDoubleAnswerBehavior;
class KDtmfBehavior;
class KMakeCallParams;
class KPreConnectParams;
class KRingBackParams;
class KSeizeBehavior;

class KCommandChannel {
public:
    virtual ~KCommandChannel() = default;

    virtual uint32_t GetDeviceSerial() const = 0;
    // The channel's number on its device.
    virtual uint32_t GetNumber() const = 0;
    virtual void vLog(KLogLevel level, const char* fmt, va_list args) const = 0;

    virtual KDtmfBehavior& GetDtmfBehavior() = 0;
    virtual KSeizeBehavior& GetSeizeBehavior() = 0;
    // Null for a channel class without double answer.
    virtual KDoubleAnswerBehavior* GetDoubleAnswerBehavior() = 0;

    // ---- Call control of the signalling.
    virtual int Connect(KConnectParams* params) = 0;
    virtual int Disconnect(KDisconnectParams* params) = 0;
    virtual int MakeCall(KMakeCallParams* params) = 0;
    virtual int PreConnect(KPreConnectParams* params) = 0;
    virtual int RingBack(KRingBackParams* params) = 0;
    virtual int Flash() = 0;
    virtual int Lock(int32_t command) = 0;
    virtual int Unlock(int32_t command) = 0;

    // ---- The channel's call record.
    // The answer timer: the call is disconnected after ms unless answered.
    virtual void StartTimer(uint32_t ms) = 0;
    virtual void SetDestinationAddress(const rozozi::kstring& address) = 0;
    virtual void SetOriginAddress(const rozozi::kstring& address) = 0;
    // The 16 call statistics and the total call time back to 0.
    virtual void ClearCallStats() = 0;
    virtual void SetEnabledFeature(uint32_t bit, bool on) = 0;
    virtual void SetFaxTransmission(bool on) = 0;
    virtual void SetFaxReception(bool on) = 0;

    // ---- Media-server operations a channel class may do its own way
    // (KChannelMediaServer has the common form).
    virtual int HmpDetection(bool enable) = 0;
    virtual int StartFaxTx(const rozozi::kstring& params) = 0;
    virtual int StartFaxRx(const rozozi::kstring& params) = 0;
    virtual int StopFaxTx() = 0;
    virtual int StopFaxRx() = 0;
    virtual int AddFaxFile(const rozozi::kstring& params) = 0;

    void Log(KLogLevel level, const char* fmt, ...) const KPRINTF_FORMAT(3, 4) {
        va_list args;
        va_start(args, fmt);
        vLog(level, fmt, args);
        va_end(args);
    }
};
