// STUN for SIP: the sessions that calls of one local SIP address and port
// towards one STUN server share, and the routing of their packets and
// results to and from the calls. Every hook of the STUN threads only queues
// an asynchronous command; the members run on that thread under the
// manager lock.

#include <algorithm>
#include <list>
#include <memory>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KThreadMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipStack.h"
#include "vx9results.h"

namespace voip {

namespace {

struct KStunSipParam {
    rozozi::kstring ServerHost;
    uint16_t ServerPort = 0;
    rozozi::kstring LocalHost;
    uint16_t LocalPort = 0;
    std::unique_ptr<KGwStun> Stun;
    // The calls that use the session; the last one takes it along.
    std::vector<uint32_t> Calls;
};

struct KStunSipList {
    rozozi::KThreadMutex lock;  // recursive
    std::list<std::unique_ptr<KStunSipParam>> entries;
    KGwCall::SipStunSender sender;

    static KStunSipList& Get() {
        KGwPJManager::Instance();  // built first, so it outlives the sessions
        static KStunSipList list;
        return list;
    }
    KStunSipParam* Find(const KGwAddress& server, const KGwAddress& local) {
        for (auto& entry : entries)
            if (entry->ServerHost == server.Host && entry->ServerPort == server.Port &&
                entry->LocalHost == local.Host && entry->LocalPort == local.Port)
                return entry.get();
        return nullptr;
    }
    KStunSipParam* Find(uint16_t stunId) {
        for (auto& entry : entries)
            if (entry->Stun && entry->Stun->Id == stunId)
                return entry.get();
        return nullptr;
    }
};

void CutZone(rozozi::kstring& host) {
    const size_t zone = host.find('%');
    if (zone != rozozi::kstring::npos)
        host.resize(zone);
}

// The pending command with its result, as the command parked it.
void PostPending(KGwCall& call, bool success) {
    KGwManager& manager = *KGwManager::Instance();
    const uint32_t code = call.PendingCommand;
    if (code == 0)
        return;  // nothing waits for this result
    if (code >= KGwAsynCmdId::REGISTER && code <= KGwAsynCmdId::SEND_OPTIONS)
        manager.AddAsynchronousCommand(code, call.UniqueCallId, success);
    else
        manager.AddAsynchronousGeneralCommand(code, call.UniqueCallId, success, call.PendingChannel,
                                              call.PendingCode, call.PendingFlagA, call.PendingFlagB);
}

// The stack kit's transport sends the datagram from the UDP socket of the
// call's SIP address and port, so the answer comes back to that socket
// (a second socket bound to the same port might be handed it instead).
int SendFromSipSocket(const KGwCall& call, const rozozi::kstring& host, uint16_t port,
                      const uint8_t* bytes, size_t length) {
    sipkit::KSipAddr local, to;
    if (!sipkit::ParseHostAddress(call.LocalAddress.Host.c_str(), call.LocalAddress.Port, local) ||
        !sipkit::ParseHostAddress(host.c_str(), port, to))
        return ksFail;
    std::vector<uint8_t> payload(2 * sipkit::kAddressRecordSize);
    sipkit::WriteAddressRecord(local, payload.data());
    sipkit::WriteAddressRecord(to, payload.data() + sipkit::kAddressRecordSize);
    payload.insert(payload.end(), bytes, bytes + length);
    message* msg = sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntityIp,
                                      sipkit::IP_RAW_DATA_RQ);
    if (!msg || !sipkit::SetPayload(msg, payload)) {
        free_msg(msg);
        return ksFail;
    }
    return o_send_message(msg) == 2 ? ksSuccess : ksFail;
}

}  // namespace

void KGwCall::SetSipStunSender(SipStunSender sender) {
    KStunSipList& list = KStunSipList::Get();
    rozozi::KContextMutex hold(list.lock);
    list.sender = std::move(sender);
}

std::vector<uint32_t> KGwCall::StunSipCalls(uint16_t stunId) {
    KStunSipList& list = KStunSipList::Get();
    rozozi::KContextMutex hold(list.lock);
    if (stunId != 0xFFFF) {
        KStunSipParam* entry = list.Find(stunId);
        return entry ? entry->Calls : std::vector<uint32_t>{};
    }
    std::vector<uint32_t> all;
    for (auto& entry : list.entries)
        all.insert(all.end(), entry->Calls.begin(), entry->Calls.end());
    return all;
}

bool KGwCall::InitStunSip(KGwAddress server) {
    if (StunSip) {
        Log.Notice("Failed to init STUN SIP - Already created");
        return true;
    }
    if (server.Host.empty()) {
        Log.Notice("Failed to init STUN SIP - Invalid stun server");
        return true;
    }
    const int family = KIPCommon::IsIPv6(LocalAddress.Host) ? 1 : 0;
    KStunSipList& list = KStunSipList::Get();
    rozozi::KContextMutex hold(list.lock);
    if (KStunSipParam* shared = list.Find(server, LocalAddress)) {
        shared->Calls.push_back(UniqueCallId);
        StunSip = shared->Stun.get();
        if (StunSip->StunState == KGwStun::Succeeded) {
            // Completed already: this call's result comes at once, without
            // a new request.
            KGwManager::Instance()->AddAsynchronousOnStunCompletedCommand(UniqueCallId, true,
                                                                          StunSip->Id);
        } else if (StunSip->ReInit()) {
            RemoveStunSip(StunSip, UniqueCallId);
            StunSip = nullptr;
            return true;
        }
        return false;
    }
    auto entry = std::make_unique<KStunSipParam>();
    entry->ServerHost = server.Host;
    entry->ServerPort = server.Port;
    entry->LocalHost = LocalAddress.Host;
    entry->LocalPort = LocalAddress.Port;
    entry->Stun = std::make_unique<KGwStun>(nullptr);
    entry->Calls.push_back(UniqueCallId);
    KGwPJManager::Instance().StunCreated(entry->Stun.get());
    KGwStun* stun = entry->Stun.get();
    stun->ServerAddress = server;
    stun->LocalAddress.Host = LocalAddress.Host;
    stun->LocalAddress.Port = LocalAddress.Port;
    list.entries.push_back(std::move(entry));
    StunSip = stun;
    // Over UDP and TCP the requests leave from the SIP port itself, through
    // the call; other transports use a socket of the session's own.
    const bool ownSocket = Transport != kTransportUdp && Transport != kTransportTcp;
    if (stun->Init(family, ownSocket, false)) {
        RemoveStunSip(stun, UniqueCallId);
        StunSip = nullptr;
        return true;
    }
    return false;
}

void KGwCall::RemoveStunSip(KGwStun* stun, uint32_t uniqueCallId) {
    KStunSipList& list = KStunSipList::Get();
    std::unique_ptr<KGwStun> last;
    {
        rozozi::KContextMutex hold(list.lock);
        auto found = std::find_if(list.entries.begin(), list.entries.end(),
                                  [&](const auto& entry) { return entry->Stun.get() == stun; });
        if (found == list.entries.end())
            return;
        auto& calls = (*found)->Calls;
        auto call = std::find(calls.begin(), calls.end(), uniqueCallId);
        if (call != calls.end())
            calls.erase(call);
        if (!calls.empty())
            return;
        last = std::move((*found)->Stun);
        list.entries.erase(found);
    }
    KGwPJManager::Instance().StunRemoved(last.get());
}

int KGwCall::OnStunSendMsg(uint16_t stunId, const rozozi::kstring& host, uint16_t port,
                           const uint8_t* bytes, size_t length) {
    if (!StunSip || !StunSip->SessionOpen() || StunSip->Id != stunId) {
        if (!Sdp)
            return ksFail;
        for (auto& media : Sdp->Media)
            if (media->OnStunSendMsg(stunId, host, port, bytes, uint16_t(length)) == 0)
                return ksSuccess;
        return ksFail;
    }
    if (!KIPCommon::CompareAddressFamily(host, LocalAddress.Host)) {
        Log.Notice("Failed to send STUN message - Address family is incompatible - SIP");
        StunSip->SendRefused();
        return ksFail;
    }
    KStunSipList& list = KStunSipList::Get();
    rozozi::KContextMutex hold(list.lock);
    const int sent = list.sender ? list.sender(*this, host, port, bytes, length)
                                 : SendFromSipSocket(*this, host, port, bytes, length);
    if (sent != 0)
        Log.Notice("Failed to send STUN message - No SIP transport");
    return sent;
}

void KGwCall::StunMessageReceived(uint16_t mediaId, rozozi::kstring localHost, uint16_t localPort,
                                  rozozi::kstring remoteHost, uint16_t remotePort, uint32_t type,
                                  const uint8_t* bytes, size_t length) {
    CutZone(localHost);
    CutZone(remoteHost);
    (void)mediaId;
    if (type != STUN_SIP) {
        if (Sdp)
            for (auto& media : Sdp->Media)
                media->StunMessageReceived(localHost, localPort, remoteHost, remotePort,
                                           StunType(type), bytes, length);
        return;
    }
    if (localPort != LocalAddress.Port || !StunSip || !StunSip->SessionOpen())
        return;
    std::shared_lock hold(KGwPJManager::Instance().RegistryLock());
    if (!StunSip->RequestOutstanding || remotePort != StunSip->ServerAddress.Port)
        return;
    StunSip->StunMessageReceived(remoteHost, remotePort, bytes,
                                 uint16_t(std::min<size_t>(length, 0xFFFF)));
}

void KGwCall::OnStunCompleted(uint16_t stunId, bool success) {
    if (StunSip && StunSip->SessionOpen() && StunSip->Id == stunId && !StunSipCompleted) {
        if (!success) {
            PostPending(*this, false);
            return;
        }
        StunSipCompleted = true;
        const rozozi::kstring user = LocalAddress.User;
        ExternalAddress = StunSip->MappedAddress;
        ExternalAddress.User = user;
    } else if (Sdp) {
        for (auto& media : Sdp->Media)
            if (media->OnStunCompleted(stunId, success) == 0)
                break;
    } else {
        return;
    }
    if (StunSip && !StunSipCompleted)
        return;
    if (Sdp)
        for (auto& media : Sdp->Media)
            if ((media->RtpStun && !media->RtpStunDone) || (media->RtcpStun && !media->RtcpStunDone))
                return;
    Log.Trace("STUN completed");
    if (!Sdp) {
        if (PendingCommand)
            KGwManager::Instance()->AddAsynchronousCommand(PendingCommand, UniqueCallId, true);
        return;
    }
    for (auto& media : Sdp->Media)
        if (media->IceAfterStun && media->InitIce() != 0) {
            PostPending(*this, false);
            return;
        }
    PostPending(*this, true);
}

}  // namespace voip
