#include "client/KEventDelivery.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "client/KDataMirror.h"
#include "client/KGlobalData.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/Ss7ReceivedMessage.h"

namespace vx9client {

// ---- Tuples -------------------------------------------------------------------

KEventTuple::KEventTuple(const KEventTuple& other) : object(other.object), event(other.event),
                                                     payload(other.payload) {
    Rebind(other);
}

KEventTuple& KEventTuple::operator=(const KEventTuple& other) {
    if (this != &other) {
        object = other.object;
        event = other.event;
        payload = other.payload;
        Rebind(other);
    }
    return *this;
}

void KEventTuple::Rebind(const KEventTuple& from) {
    if (from.event.Params)
        event.Params = const_cast<void*>(payload.params.Data());
}

// ---- The poll queue -------------------------------------------------------------

namespace {

class KPollQueue {
public:
    void Push(const KEventTuple& tuple) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            tuples.push_back(tuple);
        }
        ready.notify_one();
    }
    // false on time-out or when cleared while waiting.
    bool Pop(KEventTuple& tuple, unsigned int timeoutMs) {
        std::unique_lock<std::mutex> hold(mutex);
        const unsigned long long generation = clears;
        auto arrived = [&] { return !tuples.empty() || clears != generation; };
        if (timeoutMs == 0xFFFFFFFF)
            ready.wait(hold, arrived);
        else if (!ready.wait_for(hold, std::chrono::milliseconds(timeoutMs), arrived))
            return false;
        if (tuples.empty())
            return false;
        tuple = tuples.front();
        tuples.pop_front();
        return true;
    }
    bool TryPop(KEventTuple& tuple) { return Pop(tuple, 0); }
    void Clear() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            tuples.clear();
            ++clears;
        }
        ready.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<KEventTuple> tuples;
    unsigned long long clears = 0;
};

KPollQueue& PollQueue() {
    static KPollQueue queue;
    return queue;
}

// The device under which the application knows the event's device; a
// device in neither map (added after the last rebuild) keeps its number.
int ApplicationDevice(unsigned int device) {
    unsigned int mapped = device;
    if (ReportDeviceBySerialNumber)
        Globals->SerialOf(device, mapped);
    else
        Globals->IndexOf(device, mapped);
    return int(mapped);
}

void InvalidateDevice(unsigned int device) {
    std::lock_guard<std::recursive_mutex> hold(DataLock());
    unsigned int serial = 0, index = 0;
    if (Globals->SerialOf(device, serial))
        KDataMirror::Invalidate(int(serial));
    if (Globals->IndexOf(device, index))
        KDataMirror::Invalidate(int(index));
}

void PrepareLocalEvent(comm::KEnvelope& envelope, KEventTuple& tuple) {
    tuple.object = 0;
    tuple.event = VX9_EVENT{};
    if (envelope.code == comm::kcmConnFail) {
        Log(klNotice, "Connection between vx9Client and vx9Server was broken");
        tuple.event.Code = EvClientDisconnect;
    } else if (envelope.code == comm::kcmReconnected) {
        Log(klNotice, "Connection between vx9Client and vx9Server was restablished");
        Globals->deviceCount = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(DataLock());
            KDataMirror::InvalidateAll();
        }
        Globals->InitializeSerialIdMap();
        tuple.event.Code = EvClientReconnect;
    }
    tuple.event.ObjectType = VX9_OBJ_API;
}

void PrepareApiEvent(comm::KEnvelope& envelope, KEventTuple& tuple) {
    const int code = envelope.code;
    tuple.object = int(envelope.id);
    envelope.GetPayload(tuple.payload);
    // The application reads a binary code's parameters whole and a text
    // code's up to their NUL: parameters in the other form (which the
    // server never sends) would be read past their end.
    const unsigned int fixed = vx9comm::KEvent::GetFixedSize(unsigned(code));
    const auto& params = tuple.payload.params;
    if (fixed != 0 ? !params.HasBlock() || params.Block().GetSize() != fixed : params.HasBlock()) {
        Log(klWarning, "Invalid parameters of event [%s], not delivered", envelope.GetDescription());
        return;
    }
    tuple.event.Code = code;
    tuple.event.ObjectType = tuple.payload.objectType;
    tuple.event.AddInfo = tuple.payload.addInfo;
    tuple.event.ObjectInfo = tuple.payload.objectInfo;
    tuple.event.Params = const_cast<void*>(tuple.payload.params.Data());
    tuple.event.ParamSize = int(tuple.payload.params.Size());
    if (code == EvDeviceStatusChanged)
        InvalidateDevice(envelope.group);
    if (code == EvConfigReloaded)
        for (int i = 0; i < vx9GetDeviceCount(); ++i)
            InvalidateDevice(unsigned(i));
    tuple.event.DeviceId = ApplicationDevice(envelope.group);
}

}  // namespace

// ---- Preparing and delivering ----------------------------------------------------

void PrepareEvent(comm::KEnvelope& envelope, KEventTuple& tuple) {
    tuple.event.Code = 0;
    if (!Globals)
        return;
    if (envelope.module == comm::KEnvelope::CommModule) {
        PrepareLocalEvent(envelope, tuple);
    } else if (envelope.module == vx9comm::kmEvents &&
               envelope.code == vx9comm::kacSs7ReceivedMessage) {
        vx9comm::Ss7ReceivedMessage message;
        envelope.GetPayload(message);
        const auto& params = message.message;
        if (params.HasBlock())
            InvokeSs7ApplicationCallback(message.serviceIndicator, params.Block().GetData(),
                                         params.Block().GetSize());
        else
            InvokeSs7ApplicationCallback(message.serviceIndicator, nullptr, 0);
        return;
    } else if (envelope.module == vx9comm::kmEvents) {
        PrepareApiEvent(envelope, tuple);
    } else {
        Log(klWarning, "Invalid message [%s] to vx9Client (invalid module)",
            envelope.GetDescription());
        return;
    }
    if (tuple.event.Code != 0)
        Globals->eventMonitor.LogEvent(tuple.object, &tuple.event);
}

void CommClientCallback(comm::KCommClient*, comm::KEnvelope& envelope, unsigned int) {
    KEventTuple tuple;
    PrepareEvent(envelope, tuple);
    if (!Globals)
        return;
    if (!Globals->eventHandler) {
        if (tuple.event.Code != 0)
            PollQueue().Push(tuple);
        return;
    }
    // What waited for polling before the handler came goes first.
    KEventTuple waiting;
    while (PollQueue().TryPop(waiting))
        InvokeApplicationCallback(waiting.object, &waiting.event);
    if (tuple.event.Code != 0)
        InvokeApplicationCallback(tuple.object, &tuple.event);
}

void WakeEventThread() {
    // A local envelope that is no event: the event thread runs the callback,
    // which hands over what waited.
    comm::KEnvelope wake(comm::KEnvelope::CommModule, comm::kcmInvalid, 0, 0);
    Globals->comm.EnqueueEvent(wake);
}

void InvokeApplicationCallback(int object, VX9_EVENT* event) {
    if (!Globals)
        return;
    KEventHandler handler = Globals->eventHandler;
    if (!handler)
        return;
    // Every client that switched events on gets every ping answer: only the
    // one this client asked for is delivered.
    if (event->Code == PingAnswer && !Globals->pingPending.exchange(false))
        return;
    try {
        handler(object, event);
    } catch (...) {
        Log(klError,
            "Application exception on event callback [code=0x%02X dev=%d obj=%d add=%d oid=%d "
            "oinfo=%d par=0x%p size=%d]",
            event->Code, event->DeviceId, object, event->AddInfo, event->ObjectType,
            event->ObjectInfo, event->Params, event->ParamSize);
    }
}

void InvokeSs7ApplicationCallback(unsigned char serviceIndicator, const unsigned char* bytes,
                                  unsigned int size) {
    if (!Globals)
        return;
    KSs7Handler handler = Globals->ss7Handler;
    if (!handler)
        return;
    try {
        handler(serviceIndicator, bytes, size);
    } catch (...) {
        Log(klError, "SS7 application exception on event callback [si=0x%02X par=0x%p size=%d]",
            unsigned(serviceIndicator), static_cast<const void*>(bytes), int(size));
    }
}

void ClearPollQueue() { PollQueue().Clear(); }

}  // namespace vx9client

// ---- Polling ----------------------------------------------------------------------

using namespace vx9client;

extern "C" VX9_API int vx9GetNextEvent(int* object, VX9_EVENT* event, int* eventSize,
                                       unsigned int timeout) {
    if (!Connected())
        return ksNotConnected;
    if (Globals->eventHandler)
        return ksBusy;
    if (!object || !event || !eventSize || *eventSize != EventRecordSize) {
        if (eventSize) {
            Log(klWarning, "vx9GetNextEvent: event size %d refused, expected %d", *eventSize,
                EventRecordSize);
            *eventSize = EventRecordSize;
        }
        return ksInvalidParams;
    }
    // The parameters returned stay valid up to the next call.
    static KEventTuple evt;
    if (!PollQueue().Pop(evt, timeout))
        return ksTimeOut;
    *object = evt.object;
    *event = evt.event;
    return ksSuccess;
}
