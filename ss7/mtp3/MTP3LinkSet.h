#pragma once
// The links towards one adjacent signalling point: checks every received
// message (network indicator, destination point code) before level 3
// distributes it, knows whether the adjacent point is reachable and tells
// ISUP when that changes (MTP-PAUSE, MTP-RESUME); when it becomes reachable
// the adjacent point is sent a traffic restart allowed message.

#include <map>
#include <memory>

#include "ROzozi/kstring.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/config/Kss7.h"
#include "ss7/mtp3/MTP3Link.h"

class MTP3;

class MTP3LinkSet {
public:
    MTP3LinkSet(MTP3& mtp3, int id, const rozozi::kstring& name, int networkIndicator,
                const KPointCode& origin, const KPointCode& adjacent,
                const config::KLinkset& source = {});
    MTP3LinkSet(const MTP3LinkSet&) = delete;
    MTP3LinkSet& operator=(const MTP3LinkSet&) = delete;

    // Level 2 starts the links itself.
    void StartLinks() {}
    // The link with that signalling link code, made when absent.
    MTP3Link& LinkForSlc(uint8_t slc);
    MTP3Link* GetLink(const rozozi::kstring& name) const;
    // The first working link in signalling-link-code order, or null.
    MTP3Link* WorkingLink() const;
    // Unbinds every link from level 2.
    void UnbindLinks();
    // The set leaves the stack (a reload removed or rebuilt it): ISUP hears
    // of an adjacent point that was available as of a failed link set.
    void Withdraw();
    // The configuration entry the set was built from.
    const config::KLinkset& Source() const { return source; }

    void ReceivedMessage(MTP3Link& link, MTP3Msg& msg);
    void LinkFailed(MTP3Link& link);
    void LinkActive(MTP3Link& link);

    int QueryLinkSet(const char* query, char* answer, unsigned size) const;

    const KPointCode& OriginPointCode() const { return origin; }
    const KPointCode& AdjacentPointCode() const { return adjacent; }
    int NetworkIndicator() const { return networkIndicator; }
    int Id() const { return id; }
    const rozozi::kstring& GetName() const { return name; }
    bool IsAvailable() const { return available; }
    const std::map<uint8_t, std::unique_ptr<MTP3Link>>& Links() const { return links; }

private:
    // Operation 24 or 25 to ISUP with the adjacent point code.
    void TellIsup(uint32_t operation);

    MTP3& mtp3;
    const int id;
    const rozozi::kstring name;
    const int networkIndicator;
    const KPointCode origin;
    const KPointCode adjacent;
    const config::KLinkset source;
    std::map<uint8_t, std::unique_ptr<MTP3Link>> links;
    std::atomic<bool> available{false};
};

// One configured route: a destination and its candidate link sets in order.
struct MTP3Route {
    rozozi::kstring name;
    KPointCode destination;
    std::vector<MTP3LinkSet*> linkSets;

    // "pointCode" (the destination as "%d-%d-%d") or "linkSet" (the link
    // set names in the route's order); 1 for any other key.
    int QueryRoute(const char* query, char* answer, unsigned size) const;
};
