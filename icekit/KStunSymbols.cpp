#include "icekit/KStunSymbols.h"

#include <dlfcn.h>
#include <stun/stunagent.h>

namespace icekit {

namespace {

// The functions libnice 0.1 calls on itself through its PLT.
constexpr const char* kSelfCalls[] = {
    "stun_agent_build_unknown_attributes_error", "stun_agent_finish_message",
    "stun_agent_forget_transaction", "stun_agent_init", "stun_agent_init_error",
    "stun_agent_init_indication", "stun_agent_init_request", "stun_agent_init_response",
    "stun_agent_set_software", "stun_agent_validate", "stun_debug_disable", "stun_debug_enable",
    "stun_message_append", "stun_message_append32", "stun_message_append64", "stun_message_append_addr",
    "stun_message_append_bytes", "stun_message_append_error", "stun_message_append_flag",
    "stun_message_append_xor_addr", "stun_message_append_xor_addr_full", "stun_message_find",
    "stun_message_find32", "stun_message_find64", "stun_message_find_addr", "stun_message_find_error",
    "stun_message_find_flag", "stun_message_find_xor_addr", "stun_message_find_xor_addr_full",
    "stun_message_get_class", "stun_message_get_method", "stun_message_has_attribute",
    "stun_message_has_cookie", "stun_message_id", "stun_message_init", "stun_message_length",
    "stun_message_validate_buffer_length", "stun_optional", "stun_strerror", "stun_timer_refresh",
    "stun_timer_remainder", "stun_timer_start", "stun_timer_start_reliable", "stun_usage_bind_create",
    "stun_usage_bind_keepalive", "stun_usage_bind_process", "stun_usage_ice_conncheck_create",
    "stun_usage_ice_conncheck_create_reply", "stun_usage_ice_conncheck_priority",
    "stun_usage_ice_conncheck_process", "stun_usage_ice_conncheck_use_candidate", "stun_usage_turn_create",
    "stun_usage_turn_create_refresh", "stun_usage_turn_process", "stun_usage_turn_refresh_process"
};

}  // namespace

bool LibniceStunIntact(std::string* clash) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&stun_agent_init), &self) || !self.dli_fname)
        return false;
    void* libnice = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!libnice)
        return false;
    bool intact = true;
    for (const char* name : kSelfCalls) {
        // A call from libnice binds to the first definition in the
        // process's global lookup scope; its own is the one in its object.
        const void* own = dlsym(libnice, name);
        const void* bound = dlsym(RTLD_DEFAULT, name);
        if (!own || bound == own)
            continue;
        if (clash) {
            Dl_info info{};
            *clash = std::string(name) + " in " +
                     (dladdr(bound, &info) && info.dli_fname ? info.dli_fname : "another object");
        }
        intact = false;
        break;
    }
    dlclose(libnice);
    return intact;
}

}  // namespace icekit
