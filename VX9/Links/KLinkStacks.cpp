#include "VX9/Links/KLinkStacks.h"

#include <atomic>

namespace {

class KNoStacks final : public KLinkStacks {
public:
    void ConfigureIsdnLink(const KIsdnLink&) override {}
    void RemoveNai(KDevice*, uint8_t) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
    int GetNaiIndexFromHdlc(KDevice*, uint8_t, bool) override { return -1; }
    int IsdnLinkActivateRequest(uint32_t) override { return 1; }
    void AddSs7Link(KDevice*, uint32_t, KSignaling) override {}
};

KNoStacks noStacks;
std::unique_ptr<KLinkStacks> installed;
std::atomic<KLinkStacks*> current{&noStacks};

}  // namespace

void KLinkStacks::Install(std::unique_ptr<KLinkStacks> stacks) {
    current.store(stacks ? stacks.get() : &noStacks);
    installed = std::move(stacks);
}

KLinkStacks& KLinkStacks::Get() {
    return *current.load();
}
