#include "VX9/Neighbours/KNeighbours.h"

#include <mutex>

#include "ROzozi/KBaseException.h"
#include "VX9/Config/ValidateConfigs.h"

// Until the board transports, the device framework and the media-server
// client join the library, its own parts find no boards and no modules and
// keep no connection: the start then ends with "No Pelmo devices found.".
namespace {

class KNoBoardsBridge : public KBridge {
public:
    void StartInitialization() override {}
    void FinishInitialization() override {}
};

class KEmptyDeviceManager : public KApiDeviceManager {
public:
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return 0; }
    KApiDevice* GetDevice(unsigned number) override {
        if (number < 99)
            throw KBaseException("Invalid device %d", static_cast<int>(number));
        throw KBaseException("Invalid device, serial %d", static_cast<int>(number));
    }
    KCtBusState GetCtBusState() const override { return {}; }
};

class KIdleIsdnManager : public KApiIsdnManager {
public:
    void SetTerminated() override {}
};

class KIdleMediaConnection : public KApiMediaConnection {
public:
    void Connect() override {}
    void Disconnect() override {}
};

class KIdleModuleServer : public KApiModuleServer {
public:
    void StartServerThread() override {}
    void Shutdown() override {}
};

class KLibraryNeighbours : public KNeighbourFactory {
public:
    rozozi::kstring ValidateConfigs() override { return config::ValidateConfigs(); }
    std::unique_ptr<KBridge> CreateATBridge() override {
        return std::make_unique<KNoBoardsBridge>();
    }
    std::unique_ptr<KBridge> CreatePlxBridge() override {
        return std::make_unique<KNoBoardsBridge>();
    }
    std::unique_ptr<KApiIsdnManager> CreateIsdnManager() override {
        return std::make_unique<KIdleIsdnManager>();
    }
    std::unique_ptr<KApiDeviceManager> CreateDeviceManager(HWTHandler*) override {
        return std::make_unique<KEmptyDeviceManager>();
    }
    std::unique_ptr<KApiMediaConnection> CreateMediaConnection() override {
        return std::make_unique<KIdleMediaConnection>();
    }
    KApiModuleServer& ModuleServer() override { return server; }
    std::unique_ptr<KApiSS7Manager> TakeSS7Manager() override { return nullptr; }

private:
    KIdleModuleServer server;
};

struct KFactorySlot {
    std::mutex mutex;
    std::unique_ptr<KNeighbourFactory> installed;
    KLibraryNeighbours own;
};

// Kept for the life of the process: the unload hook may still stop the
// library after static objects are gone.
KFactorySlot& Slot() {
    static KFactorySlot* slot = new KFactorySlot();
    return *slot;
}

}  // namespace

namespace vx9neighbours {

KNeighbourFactory& Get() {
    KFactorySlot& slot = Slot();
    std::lock_guard<std::mutex> hold(slot.mutex);
    if (slot.installed)
        return *slot.installed;
    return slot.own;
}

void Install(std::unique_ptr<KNeighbourFactory> factory) {
    KFactorySlot& slot = Slot();
    std::lock_guard<std::mutex> hold(slot.mutex);
    slot.installed = std::move(factory);
}

}  // namespace vx9neighbours
