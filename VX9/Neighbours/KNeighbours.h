#pragma once
// The one place where the API front end obtains the parts of the other
// subsystems. The library installs its own factory; a program (or a test)
// may install another before the start.

#include <memory>

#include "ROzozi/kstring.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Neighbours/KApiServices.h"

class HWTHandler;

class KNeighbourFactory {
public:
    virtual ~KNeighbourFactory() = default;

    // Validates every configuration section; the error text, empty when all are valid.
    virtual rozozi::kstring ValidateConfigs() = 0;
    virtual std::unique_ptr<KBridge> CreateATBridge() = 0;
    virtual std::unique_ptr<KBridge> CreatePlxBridge() = 0;
    virtual std::unique_ptr<KApiIsdnManager> CreateIsdnManager() = 0;
    // The watchdog bridge may be null.
    virtual std::unique_ptr<KApiDeviceManager> CreateDeviceManager(HWTHandler* watchdog) = 0;
    virtual std::unique_ptr<KApiMediaConnection> CreateMediaConnection() = 0;
    // The control server singleton of the Ethernet-attached modules.
    virtual KApiModuleServer& ModuleServer() = 0;
    // The SS7 manager singleton, created on first use.
    virtual KApiSS7Manager& InitializeSS7Manager() = 0;
    // Hands over the SS7 manager singleton when one was created; null otherwise.
    virtual std::unique_ptr<KApiSS7Manager> TakeSS7Manager() = 0;
    virtual KApiQueries& Queries() = 0;
    // The SIP commands that concern no channel; null: none.
    virtual KApiVoIPHandler* VoIPCommands() { return nullptr; }
};

namespace vx9neighbours {
KNeighbourFactory& Get();
// The SS7 subsystem's manager, made when the library first needs it and
// handed over to the library (which deletes it at its stop). Null: the
// library has no SS7 manager. Returns the creator installed before.
using KSs7ManagerCreator = KApiSS7Manager* (*)();
KSs7ManagerCreator SetSs7ManagerCreator(KSs7ManagerCreator creator);
// Replaces the factory; null goes back to the library's own.
void Install(std::unique_ptr<KNeighbourFactory> factory);
}  // namespace vx9neighbours
