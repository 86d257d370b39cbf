#include "gw/KGwSscStack.h"

#include "gw/KGwLog.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"

namespace voip {

namespace {

constexpr uint8_t kAllowed[] = {
    sipkit::kInvite, sipkit::kBye,    sipkit::kRegister,  sipkit::kAck,
    sipkit::kOptions, sipkit::kCancel, sipkit::kInfo,     sipkit::kSubscribe,
    sipkit::kNotify, sipkit::kRefer,  sipkit::kUpdate,
};

struct KSupportedRow {
    const char* tag;
    const char* failure;
};
constexpr KSupportedRow kSupported[] = {
    {"replaces", "Failed to allocate supported1 header (profile=%d)"},
    {"100rel", "Failed to allocate supported2 header (profile=%d)"},
    {"timer", "Failed to allocate supported3 header (profile=%d)"},
};

uint16_t UserAgentId(const KGwProfile& profile) {
    return profile.UserAgent ? profile.UserAgent->Id : 0;
}

// A handle freed on every way out.
struct KHandle {
    ssc_handle* handle = ssc_alloc_handle();
    ~KHandle() { ssc_free_handle(handle); }
};

// The profile message's headers; false, with its notice logged, when one
// cannot be had.
bool FillProfile(ssc_handle* handle, const KGwProfile& profile) {
    ssc_header* parameters = ssc_alloc_header_id(handle, sipkit::SSC_H_PROFILE_PARAM, 1);
    if (!parameters) {
        GwLog().Notice("Failed to allocate prof param header (profile=%d)", profile.Id);
        return false;
    }
    parameters->number = 1;
    for (const KSupportedRow& row : kSupported) {
        ssc_header* supported = ssc_alloc_header_id(handle, sipkit::SSC_H_SUPPORTED, 1);
        if (!supported) {
            GwLog().Notice(row.failure, profile.Id);
            return false;
        }
        supported->name = row.tag;
    }
    ssc_header* allow = ssc_alloc_header_id(handle, sipkit::SSC_H_ALLOW, 1);
    if (!allow) {
        GwLog().Notice("Failed to allocate allow header (profile=%d)", profile.Id);
        return false;
    }
    allow->number = KGwSscStack::AllowedMethods();
    return true;
}

}  // namespace

uint32_t KGwSscStack::AllowedMethods() {
    uint32_t methods = 0;
    for (uint8_t method : kAllowed)
        methods |= 1u << (method - sipkit::kInvite);
    return methods;
}

void KGwSscStack::AddProfile(KGwProfile& profile) {
    KHandle h;
    if (!h.handle) {
        GwLog().Notice("Failed to allocate add profile handle (profile=%d)", profile.Id);
        return;
    }
    ssc_init_handle(h.handle, sipkit::SSC_M_ID_PROFILE);
    h.handle->profile = profile.Id;
    if (!FillProfile(h.handle, profile))
        return;
    if (ssc_format_and_send_msg(UserAgentId(profile), 0, 0, h.handle) != 2)
        GwLog().Notice("Failed to send SSC_M_ID_PROFILE message");
}

void KGwSscStack::RemoveProfile(KGwProfile& profile) {
    KHandle h;
    if (!h.handle) {
        GwLog().Notice("Failed to allocate remove profile handle (profile=%d)", profile.Id);
        return;
    }
    ssc_init_handle(h.handle, sipkit::SSC_M_ID_PROFILE_REMOVE);
    h.handle->profile = profile.Id;
    if (ssc_format_and_send_msg(UserAgentId(profile), 0, 0, h.handle) != 2)
        GwLog().Notice("Failed to send SSC_M_ID_PROFILE_REMOVE message");
}

}  // namespace voip
