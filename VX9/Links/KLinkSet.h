#pragma once
// The links of one device, indexed by link number, owned by the set; they
// are configured together, and a device may not mix links that only listen
// to the line with links that take part in calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "VX9/Links/KLink.h"

class KDevice;

class KLinkSet {
public:
    explicit KLinkSet(KDevice& device) : device(device) {}

    // Appends a link; its index is its position.
    KLink& Add(std::unique_ptr<KLink> link);
    // Throws KBaseException "Invalid link (link=%d max=%d)" past the last link.
    KLink& operator[](uint32_t link) const;
    uint32_t Count() const { return static_cast<uint32_t>(links.size()); }
    KDevice& GetDevice() const { return device; }

    // Configures every link in index order. The first link whose signalling
    // would make the device both active and passive throws; the links
    // before it stay configured.
    void Configure();

private:
    KDevice& device;
    std::vector<std::unique_ptr<KLink>> links;
};
