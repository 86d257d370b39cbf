#pragma once
// boarddump: a machine-readable list of the boards of this machine, one
// line per board: TYPE:SUBTYPE:LINKS:CHANNELS:SERIAL for a PCI board,
// TYPE:SUBTYPE:LINKS::SERIAL for a USB board. The identification data of
// each board is decoded by libbdi, loaded at run time.

#include <memory>

#include "Tools/boardctl/KHelperFunction.h"
#include "Tools/boardctl/KPciBoardAccess.h"
#include "VX9/KDynamicLibrary.h"
#include "libhwt/KUsbBackend.h"

namespace boardctl {

class BoardDump : public KHelperFunction {
public:
    // The machine's own access layers and "libbdi.so" from the loader's
    // search path.
    BoardDump();
    BoardDump(std::unique_ptr<KPciBoardAccess> pci, std::unique_ptr<KUsbBackend> usb,
              const char* library);

    // 0 when at least one board was listed and nothing failed, else -1.
    int Execute(KArgIterator first, KArgIterator last) override;
    rozozi::kstring Help() const override {
        return "\tboarddump\n\t\tPrints a machine readable list of the boards in this system.";
    }

private:
    // False after an error that ends the command.
    bool ListPciBoards(BDILib& bdi, int& listed);
    void ListUsbBoards(BDILib& bdi, int& listed);

    std::unique_ptr<KPciBoardAccess> pci;
    std::unique_ptr<KUsbBackend> usb;
    const char* const library;
};

// Reads and decodes the identification data of an opened USB board: the
// serial as decimal text (at least 6 bytes), the subtype in place of the
// vendor-product word, the type and the link count. 0 on success; 1 with
// the outputs unchanged.
int GetUSBBoardSettings(KUsbBackend& usb, KUsbHandle* handle, char* serialText,
                        unsigned int& vendorProduct, unsigned int& type, unsigned int& links,
                        BDILib& library);

}  // namespace boardctl
