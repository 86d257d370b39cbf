#pragma once
// The gateway's port onto the SIP stack kit: what the gateway asks of the
// stack, sent as session-control messages through the kit's handles.
// Profile registration and removal are built; the other operations are
// still refused by name (KGwRefusingSipStack) until they are.

#include "gw/KGwUserApplication.h"

namespace voip {

class KGwSscStack : public KGwRefusingSipStack {
public:
    // Message 31 for the profile's user agent: the profile parameters (mode
    // 1), Supported replaces, 100rel and timer, and the Allow header. The
    // kit keeps them as the defaults of the profile's messages.
    void AddProfile(KGwProfile& profile) override;
    // Message 32: the kit forgets the profile.
    void RemoveProfile(KGwProfile& profile) override;

    // The methods of the profile's Allow header (not PRACK, MESSAGE or
    // PUBLISH), as the kit's Allow header number.
    static uint32_t AllowedMethods();
};

}  // namespace voip
