/*
 * Keeps the process's one stacks object behind an atomic pointer that starts at a do-nothing
 * object, so Get() has something to refer to before the first Install() and after a null one.
 */
#include "VX9/Links/KLinkStacks.h"

#include <atomic>

#include "VX9/SS7/KSS7BoardLinks.h"

namespace {

class KNoStacks final : public KLinkStacks {
public:
    void ConfigureIsdnLink(const KIsdnLink&) override {}
    void RemoveNai(KDevice*, uint8_t) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
    int GetNaiIndexFromHdlc(KDevice*, uint8_t, bool) override { return -1; }
    int IsdnLinkActivateRequest(uint32_t) override { return 1; }
};

KNoStacks noStacks;
std::unique_ptr<KLinkStacks> installed;
std::atomic<KLinkStacks*> current{&noStacks};

}  // namespace

void KLinkStacks::Install(std::unique_ptr<KLinkStacks> stacks) {
    // The pointer moves first, so Get() no longer yields the old object when the next line
    // destroys it; references taken earlier end with that object.
    current.store(stacks ? stacks.get() : &noStacks);
    installed = std::move(stacks);
}

// A program without an SS7 manager leaves the link to its ISUP channels,
// which refuse every request.
void KLinkStacks::AddSs7Link(KDevice* device, uint32_t link, KSignaling signaling) {
    if (KSS7BoardLinks* ss7 = KSS7BoardLinks::Get(true))
        ss7->AddLink(device, static_cast<int>(link), signaling);
}

KLinkStacks& KLinkStacks::Get() {
    return *current.load();
}
