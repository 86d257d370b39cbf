#include "gw/KGwAsynchronousCommands.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

namespace {

// The answers that wait for STUN for SIP: the state they wait in, the state
// once sent, and their name in the traces.
struct KAnswerRow {
    uint32_t code;
    const char* name;
    uint32_t waiting;
    uint32_t sent;
};
constexpr KAnswerRow kAnswers[] = {
    {KGwAsynCmdId::RINGBACK, "RINGBACK", CALL_STATE_INCOMING_RINGBACK_STUN, CALL_STATE_INCOMING_RINGBACK},
    {KGwAsynCmdId::PRE_CONNECT, "PRE_CONNECT", CALL_STATE_INCOMING_PRE_CONNECT_STUN,
     CALL_STATE_INCOMING_PRE_CONNECT},
    {KGwAsynCmdId::CONNECT, "CONNECT", CALL_STATE_INCOMING_CONNECT_STUN, CALL_STATE_INCOMING_CONNECT},
};

// The out-of-dialog requests that wait for STUN for SIP.
struct KRequestRow {
    uint32_t code;
    const char* name;
    const char* what;  // the word in the success and failure traces
    uint32_t waiting;
    uint32_t sent;
    int (KGwSipStack::*send)(KGwCall&);
};
constexpr KRequestRow kRequests[] = {
    {KGwAsynCmdId::REGISTER, "REGISTER", "register, ", 17, CALL_STATE_REGISTER_FIRST,
     &KGwSipStack::SendRegisterRequest},
    {KGwAsynCmdId::MESSAGE_SUMMARY, "MESSAGE_SUMMARY", "subscribing, ", 22, CALL_STATE_SUBSCRIBE_FIRST,
     &KGwSipStack::SendSubscribeRequest},
    {KGwAsynCmdId::SEND_OPTIONS, "SEND_OPTIONS", "", CALL_STATE_OPTIONS_STUN, CALL_STATE_OPTIONS_SENT,
     &KGwSipStack::SendOptionsRequest},
};

void RaiseCallFail(KGwManager& manager, KGwCall& call) {
    KVoIPStatusEventMsg record;
    record.status_code = 500;
    manager.IndEvent(&call, KGwEvtId::CALL_FAIL, -1, record);
}

}  // namespace

void KGwAsynchronousParams::SetPacket(const uint8_t* bytes, size_t length) {
    const size_t kept = bytes ? std::min(length, kMaxPacket) : 0;
    Packet.assign(bytes, bytes + kept);
}

void KGwAsynchronousQueue::Add(std::unique_ptr<KGwAsynchronousParams> command) {
    std::lock_guard hold(lock);
    queue.push_back(std::move(command));
    if (!thread.joinable()) {
        stopping = false;
        thread = std::thread([this] { Thread(); });
    }
    changed.notify_all();
}

void KGwAsynchronousQueue::Stop() {
    {
        std::lock_guard hold(lock);
        stopping = true;
        changed.notify_all();
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

bool KGwAsynchronousQueue::WaitIdle(uint32_t timeoutMs) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [this] { return queue.empty() && !running; });
}

void KGwAsynchronousQueue::Thread() {
    for (;;) {
        std::unique_ptr<KGwAsynchronousParams> command;
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [this] { return !queue.empty() || stopping; });
            if (queue.empty())
                return;  // stopping, and nothing is left
            command = std::move(queue.front());
            queue.pop_front();
            running = true;
        }
        // The queue lock is never held with the manager lock.
        try {
            rozozi::KContextMutex hold(manager.ManagerLock);
            Run(*command);
        } catch (const std::exception& e) {
            GwLog().Error("Asynchronous command %u failed (callid=%d) [%s]", command->Code,
                          int(command->CallId), e.what());
        } catch (...) {
            CallIdLog(int(command->CallId)).Error("Asynchronous command %u failed", command->Code);
        }
        std::lock_guard hold(lock);
        running = false;
        changed.notify_all();
    }
}

void KGwAsynchronousQueue::RunStun(const KGwAsynchronousParams& command, KGwCall* call) {
    // A session of no call (every STUN-for-SIP session) reaches the calls
    // that share it; each checks the STUN id against its own.
    std::vector<KGwCall*> calls;
    if (call) {
        calls.push_back(call);
    } else {
        const uint16_t session = command.Code == KGwAsynCmdId::STUN_MESSAGE_RECEIVED ? 0xFFFF : command.StunId;
        for (uint32_t id : KGwCall::StunSipCalls(session))
            if (KGwCall* found = manager.GetCallByUniqueCallId(id))
                calls.push_back(found);
    }
    const uint8_t* bytes = command.Packet.data();
    const size_t length = command.Packet.size();
    for (KGwCall* target : calls) {
        if (command.Code == KGwAsynCmdId::STUN_COMPLETED) {
            target->Log.With("stun=%u, success=%d", command.StunId, command.Success)
                .Trace("STUN completed");
            target->OnStunCompleted(command.StunId, command.Success);
        } else if (command.Code == KGwAsynCmdId::STUN_SEND_MESSAGE) {
            if (target->OnStunSendMsg(command.StunId, command.RemoteAddress, command.RemotePort, bytes,
                                      length) == 0)
                return;
        } else {
            target->StunMessageReceived(command.Selector, command.LocalAddress, command.LocalPort,
                                        command.RemoteAddress, command.RemotePort, command.StunType,
                                        bytes, length);
        }
    }
}

void KGwAsynchronousQueue::Run(const KGwAsynchronousParams& command) {
    const int callId = int(command.CallId);
    KGwCall* call = manager.GetCallByUniqueCallId(command.CallId);
    const uint32_t code = command.Code;
    if (code >= KGwAsynCmdId::STUN_COMPLETED && code <= KGwAsynCmdId::STUN_MESSAGE_RECEIVED) {
        if (command.Stun)
            RunStun(command, call);
        return;
    }
    const bool known = code >= KGwAsynCmdId::MAKE_CALL && code <= KGwAsynCmdId::UPDATE;
    if (!known) {
        CallIdLog(callId).Notice("Invalid asynchronous command %d", int(code));
        return;
    }
    const bool general = code <= KGwAsynCmdId::CONNECT || code == KGwAsynCmdId::UPDATE;
    if (!call || (general && !command.General))
        return;
    const KLogContext log = CallLog(command.Channel, callId);
    KGwSipStack& stack = manager.Stack();
    if (code == KGwAsynCmdId::MAKE_CALL) {
        if (call->State != CALL_STATE_OUTGOING_STUN) {
            log.With("state=%d, success=%d", int(call->State), command.Success)
                .Trace("MAKE_CALL (ASYNCHRONOUS) - Invalid call state");
            return;
        }
        if (command.Success) {
            log.Trace("MAKE_CALL (ASYNCHRONOUS) - Success");
            stack.SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr);
            call->State = CALL_STATE_OUTGOING_SENT;
            return;
        }
        log.Trace("MAKE_CALL (ASYNCHRONOUS) - Failed");
        RaiseCallFail(manager, *call);
        manager.IndEvent(*call, KGwEvtId::CHANNEL_FREE);
        manager.IndCallClosed(*call);
        return;
    }
    if (code == KGwAsynCmdId::DISCONNECT) {
        log.Trace("DISCONNECT (ASYNCHRONOUS)");
        RaiseCallFail(manager, *call);
        stack.SendCloseSessionRequest(*call, 0);
        call->State = CALL_STATE_CLOSING;
        return;
    }
    if (code == KGwAsynCmdId::UPDATE) {
        if (command.Success) {
            log.Trace("UPDATE (ASYNCHRONOUS) - Success");
            stack.SendUpdateRequest(*call);
            return;
        }
        log.Trace("UPDATE (ASYNCHRONOUS) - Failed");
        RaiseCallFail(manager, *call);
        stack.SendCloseSessionRequest(*call, 500);
        call->State = CALL_STATE_CLOSING;
        return;
    }
    for (const KAnswerRow& row : kAnswers) {
        if (row.code != code)
            continue;
        if (call->State != row.waiting) {
            log.With("state=%d, success=%d", int(call->State), command.Success)
                .Trace("%s (ASYNCHRONOUS) - Invalid call state", row.name);
            return;
        }
        if (command.Success) {
            log.Trace("%s (ASYNCHRONOUS) - Success", row.name);
            stack.SendInviteResult(*call, command.Status, command.FlagA, command.FlagB);
            call->State = row.sent;
            return;
        }
        log.Trace("%s (ASYNCHRONOUS) - Failed", row.name);
        RaiseCallFail(manager, *call);
        stack.SendCloseSessionRequest(*call, 500);
        call->State = CALL_STATE_CLOSING;
        return;
    }
    for (const KRequestRow& row : kRequests) {
        if (row.code != code)
            continue;
        if (call->State != row.waiting) {
            call->Log.With("state=%d, success=%d", int(call->State), command.Success)
                .Trace("%s (ASYNCHRONOUS) - Invalid call state", row.name);
            return;
        }
        if (command.Success) {
            GwLog().Trace("%s (ASYNCHRONOUS) - Success (%scallid=%d)", row.name, row.what, callId);
            (stack.*row.send)(*call);
            call->State = row.sent;
            return;
        }
        GwLog().Trace("%s (ASYNCHRONOUS) - Failed (%scallid=%d)", row.name, row.what, callId);
        // The request never left: its result is a 500.
        if (code == KGwAsynCmdId::REGISTER)
            manager.IndRegisterResult(*call, 500, 0);
        else if (code == KGwAsynCmdId::MESSAGE_SUMMARY)
            manager.IndSubscribeResult(*call, 500, 0);
        else
            manager.IndOptionsResult(*call, 500);
        manager.IndCallClosed(*call);
        return;
    }
}

}  // namespace voip

namespace voip {

namespace {

std::unique_ptr<KGwAsynchronousParams> NewCommand(uint32_t code, uint32_t callId, bool success) {
    auto command = std::make_unique<KGwAsynchronousParams>();
    command->Code = code;
    command->CallId = callId;
    command->Success = success;
    return command;
}

}  // namespace

void KGwManager::AddAsynchronousCommand(uint32_t code, uint32_t uniqueCallId, bool result) {
    asynchronous.Add(NewCommand(code, uniqueCallId, result));
}

void KGwManager::AddAsynchronousGeneralCommand(uint32_t code, uint32_t uniqueCallId, bool result,
                                               int32_t channel, uint16_t status, bool flagA,
                                               bool flagB) {
    auto command = NewCommand(code, uniqueCallId, result);
    command->General = true;
    command->Channel = channel;
    command->Status = status;
    command->FlagA = flagA;
    command->FlagB = flagB;
    asynchronous.Add(std::move(command));
}

void KGwManager::AddAsynchronousOnStunCompletedCommand(uint32_t uniqueCallId, bool result,
                                                       uint16_t stunId) {
    auto command = NewCommand(KGwAsynCmdId::STUN_COMPLETED, uniqueCallId, result);
    command->Stun = true;
    command->StunId = stunId;
    asynchronous.Add(std::move(command));
}

void KGwManager::AddAsynchronousOnStunSendMessageCommand(uint32_t uniqueCallId, uint16_t stunId,
                                                         const rozozi::kstring& address,
                                                         uint16_t port, const uint8_t* bytes,
                                                         size_t length) {
    auto command = NewCommand(KGwAsynCmdId::STUN_SEND_MESSAGE, uniqueCallId, true);
    command->Stun = true;
    command->StunId = stunId;
    command->RemoteAddress = address;
    command->RemotePort = port;
    command->SetPacket(bytes, length);
    asynchronous.Add(std::move(command));
}

void KGwManager::AddAsynchronousStunMessageReceivedCommand(
    uint32_t uniqueCallId, uint16_t selector, const rozozi::kstring& localAddress,
    uint16_t localPort, const rozozi::kstring& remoteAddress, uint16_t remotePort, uint32_t type,
    const uint8_t* bytes, size_t length) {
    auto command = NewCommand(KGwAsynCmdId::STUN_MESSAGE_RECEIVED, uniqueCallId, true);
    command->Stun = true;
    command->Selector = selector;
    command->LocalAddress = localAddress;
    command->LocalPort = localPort;
    command->RemoteAddress = remoteAddress;
    command->RemotePort = remotePort;
    command->StunType = type;
    command->SetPacket(bytes, length);
    asynchronous.Add(std::move(command));
}

}  // namespace voip
