#include "gw/KGwUserAgent.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwManager.h"

namespace voip {

using rozozi::KContextMutex;

void KGwProfile::GenerateRInstance() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error("getrandom failed");
        got += static_cast<size_t>(r);
    }
    static const char digits[] = "0123456789abcdef";
    RInstance.clear();
    for (unsigned char b : bytes)
        RInstance += digits[b & 15];
}

uint16_t KGwProfile::GetLocalPort(uint8_t transport) const {
    return UserAgent ? UserAgent->Address.GetPort(transport) : 0;
}

KGwInterfaceAddress KGwProfile::GetLocalAddress() const {
    return UserAgent ? UserAgent->Address : KGwInterfaceAddress();
}

KGwUserAgent::KGwUserAgent(uint16_t id, const KGwInterfaceAddress& address)
    : Id(id),
      Address(address),
      status(std::make_unique<std::array<KGwCallStatus, CallIdCount>>()) {}

KGwUserAgent::~KGwUserAgent() {
    RemoveCalls();
    RemoveProfiles();
}

KGwCall* KGwUserAgent::AddCall(KGwProfile* profile, uint16_t callId) {
    KContextMutex hold(callLock);
    if (callId == AnyCallId)
        callId = NextCallId();
    auto call = std::make_unique<KGwCall>(callId, this, profile);
    KGwCall* added = call.get();
    calls[callId] = std::move(call);
    callIds.Take(callId);
    return added;
}

uint16_t KGwUserAgent::NextCallId() const {
    KContextMutex hold(callLock);
    return static_cast<uint16_t>(std::min<uint32_t>(callIds.FirstFree(), AnyCallId));
}

KGwCall* KGwUserAgent::GetCall(uint16_t callId) const {
    KContextMutex hold(callLock);
    auto found = calls.find(callId);
    return found == calls.end() ? nullptr : found->second.get();
}

KGwCall* KGwUserAgent::GetCall(const KGwProfile* profile, KGwCmdId::Code code) const {
    uint32_t first, last;
    if (code == KGwCmdId::REGISTER) {
        first = CALL_STATE_REGISTER_FIRST, last = CALL_STATE_REGISTER_LAST;
    } else if (code == KGwCmdId::MESSAGE_SUMMARY) {
        first = CALL_STATE_SUBSCRIBE_FIRST, last = CALL_STATE_SUBSCRIBE_LAST;
    } else {
        return nullptr;
    }
    KContextMutex hold(callLock);
    for (const auto& [key, call] : calls)
        if (call->Profile == profile && call->State >= first && call->State <= last)
            return call.get();
    return nullptr;
}

void KGwUserAgent::RemoveCall(KGwCall* call) {
    KContextMutex hold(callLock);
    auto found = calls.find(call->ConnId);
    if (found != calls.end() && found->second.get() == call) {
        const uint16_t id = found->first;
        calls.erase(found);  // destroys the call
        callIds.Release(id);
    }
}

void KGwUserAgent::RemoveCalls() {
    KContextMutex hold(callLock);
    calls.clear();
    callIds.Clear();
}

KGwProfile* KGwUserAgent::AddProfile(const rozozi::kstring& rtpAddress) {
    KContextMutex hold(profileLock);
    auto profile = std::make_unique<KGwProfile>(NextProfileId(), this, rtpAddress);
    KGwProfile* added = profile.get();
    profiles[added->Id] = std::move(profile);
    return added;
}

void KGwUserAgent::AddProfile(KGwProfile* profile) {
    KContextMutex hold(profileLock);
    profile->UserAgent = this;
    profiles[profile->Id].reset(profile);
}

void KGwUserAgent::RemoveProfile(KGwProfile* profile, bool destroy) {
    KContextMutex hold(profileLock);
    auto found = profiles.find(profile->Id);
    if (found == profiles.end() || found->second.get() != profile)
        return;
    if (!destroy) {
        found->second.release();
        profile->UserAgent = nullptr;
    }
    profiles.erase(found);
}

KGwProfile* KGwUserAgent::GetProfileById(uint16_t id) const {
    KContextMutex hold(profileLock);
    auto found = profiles.find(id);
    return found == profiles.end() ? nullptr : found->second.get();
}

KGwProfile* KGwUserAgent::GetFirstProfile() const {
    KContextMutex hold(profileLock);
    return profiles.empty() ? nullptr : profiles.begin()->second.get();
}

void KGwUserAgent::RemoveProfiles() {
    KContextMutex hold(profileLock);
    profiles.clear();
}

void KGwUserAgent::SendProfilesRemove() {
    KContextMutex hold(profileLock);
    KGwManager& manager = *KGwManager::Instance();
    for (auto& [id, profile] : profiles)
        manager.RemoveProfile(*profile);
}

uint16_t KGwUserAgent::NextProfileId() {
    KGwManager& manager = *KGwManager::Instance();
    for (uint32_t tried = 0; tried < 65536; ++tried) {
        uint16_t candidate = profileIdCursor;
        profileIdCursor = candidate >= 65534 ? 0 : static_cast<uint16_t>(candidate + 1);
        if (!manager.GetProfileById(candidate))
            return candidate;
    }
    return 0xFFFF;
}

KGwCallStatus* KGwUserAgent::GetCallStatus(uint16_t callId) {
    KContextMutex hold(statusLock);
    return callId < CallIdCount ? &(*status)[callId] : nullptr;
}

}  // namespace voip
