#pragma once
// The configured modules: every entry of the devices document whose Type
// begins with "OBX" becomes a module device with a descriptor built from
// the entry, so that the device exists before its module connects. A
// connecting module is matched against this list by its serial.
//
// The device manager owns the devices once it took them (TakeDevice); the
// list only refers to them, and a device leaves the list when it goes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/RIViZ/KClientSession.h"

class KRivizDevice;
class KRivizInitializer;
using KRivizInitializerException = KTemplateException<KRivizInitializer>;

class KRivizInitializer : public KModuleDirectory {
public:
    static KRivizInitializer& Instance();

    KRivizInitializer();
    ~KRivizInitializer() override;

    // Builds one device per configured module, in the document's order;
    // replaces the list of a previous start. Throws on the first entry that
    // cannot be made.
    void LoadFixedList();
    // Below 100 a position in the list, otherwise a serial number; throws
    // "Could not find OBX device %d".
    KRivizDevice* GetDevice(uint32_t number);
    // Hands a device made by LoadFixedList to its owner; null when the
    // serial has none waiting.
    std::unique_ptr<KRivizDevice> TakeDevice(uint32_t serial);
    // A device that goes leaves the list.
    void Forget(KRivizDevice* device);
    size_t Count();

    // Null when no configured module has the serial; throws "Descriptor
    // mismatch" when the configured one refuses the descriptor.
    KRivizDevice* FindFixedDevice(KRiviz::KDeviceDescriptor& descriptor,
                                  rozozi::KClientSocket* socket) override;
    std::vector<rozozi::kstring> ConfiguredModules() override;

    // The host's descriptor of one configured entry; throws "Configured OBX
    // module has no channel groups (serial=%d)".
    static KRiviz::KDeviceDescriptor BuildDescriptor(uint32_t serial);

private:
    std::mutex mutex;
    std::vector<KRivizDevice*> devices;
    std::map<uint32_t, std::unique_ptr<KRivizDevice>> waiting;
};
