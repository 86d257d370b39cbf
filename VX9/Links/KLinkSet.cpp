/*
 * Stores a device's links in the order they are added, hands them out by checked index, and
 * configures them in turn while refusing a mix of passive and active signallings.
 */
#include "VX9/Links/KLinkSet.h"

#include "ROzozi/KBaseException.h"
#include "VX9/Links/KLinkSignalings.h"

KLink& KLinkSet::Add(std::unique_ptr<KLink> link) {
    links.push_back(std::move(link));
    return *links.back();
}

KLink& KLinkSet::operator[](uint32_t link) const {
    if (link >= links.size())
        throw KBaseException("Invalid link (link=%d max=%d)", static_cast<int>(link),
                             static_cast<int>(links.size()));
    return *links[link];
}

void KLinkSet::Configure() {
    bool active = false;
    bool passive = false;
    for (const std::unique_ptr<KLink>& link : links) {
        link->Configure();
        const KSignaling signaling = link->GetSignaling();
        if (signaling == ksigInactive)
            continue;
        (IsPassiveSignaling(signaling) ? passive : active) = true;
        // Tested after link->Configure(), so the link that completes the mix is itself configured
        // already when the exception leaves.
        if (active && passive)
            throw KBaseException(
                "There are active and passive links configured on the same device");
    }
}
