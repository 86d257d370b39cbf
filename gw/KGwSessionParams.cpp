// The identities of a session handed to the stack before its first request
// or answer: From, To, Contact, Via, the digest credentials the stack
// answers challenges with, and Max-Forwards.

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "vx9results.h"

namespace voip {

using rozozi::kstring;

namespace {

// A sip URI of the escaped user, the host in its form and the port, with
// the configured URI parameters and `extra`. The IPv6 scope id, or 0.
uint32_t FillUri(const KGwCall& call, sipkit::KSipUri& uri, const kstring& user, const kstring& host,
                 uint16_t port, const std::string& extra) {
    uri.user = KGwUserApplication::EscapedUser(user);
    const uint32_t scope = SetUriHost(call, uri, host);
    uri.port = UriPort(port);
    uri.params = UriConfigParams(call.Transport);
    if (!extra.empty())
        AppendParam(uri.params, extra);
    return scope;
}

// False (logged) when the header could not be allocated.
bool AddAddress(const KGwCall& call, ssc_handle* handle, uint16_t id, const KGwAddress& address,
                const char* failure, bool withScope) {
    ssc_header* h = ssc_alloc_header_id(handle, id, 1);
    if (!h) {
        call.Log.Notice("%s", failure);
        return false;
    }
    h->display = DisplayNameText(address.DisplayName);
    const uint32_t scope = FillUri(call, h->uri, address.User, address.Host, address.Port, "");
    h->number = withScope ? scope : 0;
    return true;
}

// Builds the message; false (logged) on a failure.
bool BuildSessionParams(KGwCall& call, ssc_handle* handle, bool fromProfile, bool withContact) {
    const KGwProfile& profile = *call.Profile;
    KGwAddress from = call.LocalParty(), to = call.RemoteParty;
    std::string contactParam;
    if (fromProfile) {
        // The address of record: the profile user at the registrar's domain.
        from = profile.Domain;
        from.User = profile.User;
        to = from;
        if (!profile.RInstance.empty())
            contactParam = "rinstance=" + profile.RInstance;
    }
    if (!profile.AuthorizationUser.empty() && !profile.Credential.empty() && !profile.Realm.empty()) {
        ssc_header* h = ssc_alloc_header_id(handle, sipkit::SSC_H_USER_AUTH, 1);
        if (!h) {
            call.Log.Notice("Failed to allocate user auth header");
            return false;
        }
        h->name = profile.Realm;
        h->display = profile.AuthorizationUser;
        h->text = profile.Credential;
    }
    if (withContact) {
        kstring user = from.User, host = profile.GetLocalAddress().Address;
        uint16_t port = profile.GetLocalPort(call.Transport);
        if (!call.ExternalAddress.Host.empty()) {
            user = call.ExternalAddress.User;
            host = call.ExternalAddress.Host;
            port = call.ExternalAddress.Port;
        }
        ssc_header* contact = ssc_alloc_header_id(handle, sipkit::SSC_H_CONTACT, 1);
        if (!contact) {
            call.Log.Notice("Failed to allocate contact header");
            return false;
        }
        FillUri(call, contact->uri, user, host, port, contactParam);
        ssc_header* via = ssc_alloc_header_id(handle, sipkit::SSC_H_VIA, 1);
        if (!via) {
            call.Log.Notice("Failed to allocate via header");
            return false;
        }
        via->name = ViaTransport(call.Transport);
        via->uri.host = contact->uri.host;
        via->uri.port = contact->uri.port;
    }
    return AddAddress(call, handle, sipkit::SSC_H_FROM, from, "Failed to allocate from header",
                      false) &&
           AddAddress(call, handle, sipkit::SSC_H_TO, to, "Failed to allocate to header", true);
}

}  // namespace

int KGwUserApplication::FillSessionParams(KGwCall& call, ssc_handle* handle, bool fromProfile,
                                          bool withContact) {
    return call.Profile && BuildSessionParams(call, handle, fromProfile, withContact) ? ksSuccess : ksFail;
}

int KGwUserApplication::SendSetSessionParamRequest(KGwCall& call, bool fromProfile, bool withContact) {
    ssc_handle* handle = call.Profile && call.UserAgent ? ssc_alloc_handle() : nullptr;
    if (!handle) {
        call.Log.Notice("Failed to allocate session param handle");
        return ksFail;
    }
    ssc_init_handle(handle, sipkit::SSC_M_ID_PARAM_SESSION);
    handle->profile = call.Profile->Id;
    if (FillSessionParams(call, handle, fromProfile, withContact) != 0) {
        ssc_free_handle(handle);
        return ksFail;
    }
    SetMaxForwards(call, handle);
    if (ssc_format_and_send_msg(call.UserAgent->Id, call.ConnId, 255, handle) != 2)
        GwLog().Notice("Failed to send SSC_M_ID_PARAM_SESSION message");
    ssc_free_handle(handle);
    return ksSuccess;
}

}  // namespace voip
