#include "VX9/Neighbours/KNeighbours.h"

#include <atomic>
#include <mutex>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Channels/Commands/KChannelQuery.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/ValidateConfigs.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/Devices/KDeviceManagerSource.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Devices/ZAruVoIPHandler.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/KCommandParams.h"
#include "VX9/Links/KLink.h"
#include "VX9/Neighbours/KMediaRoutes.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/Interface/KATBridge.h"
#include "VX9/Interface/KPlxBridge.h"
#include "VX9/Interface/ZAruConnection.h"
#include "gw/KGwApi.h"
#include "libhwt/KLibUsbBackend.h"

// The library's own parts: the PCI bridge over the PLX driver's nodes, the
// USB bridge over libusb, the device manager of the configured boards,
// modules and the software SIP device; what only the SS7 and VoIP
// subsystems can answer is not implemented until they join.
namespace {

// The process's media-server connection as the start makes and the stop
// closes it. The start waits for the media server a bounded time, so that a
// library whose media server is absent fails its start instead of hanging.
class KProcessMediaConnection : public KApiMediaConnection {
public:
    static constexpr unsigned StartConnectLimitMs = 3000;

    void Connect() override {
        ZAruConnection::SetConnectTimeLimit(StartConnectLimitMs);
        mediaroutes::Install();
        ZAruConnection::Connection();
    }
    void Disconnect() override {
        ZAruConnection::Close();
        mediaroutes::Remove();
    }
};

// The process's module server, made when the library first starts it: a
// library that never got that far has no server to stop.
class KProcessModuleServer : public KApiModuleServer {
public:
    void StartServerThread() override {
        KRivizServer::GetServer().StartServerThread();
        started = true;
    }
    void Shutdown() override {
        if (started.exchange(false))
            KRivizServer::GetServer().Shutdown();
    }

private:
    std::atomic<bool> started{false};
};

std::atomic<vx9neighbours::KSs7ManagerCreator> ss7Creator{nullptr};

class KAbsentSS7Manager : public KApiSS7Manager {
public:
    void FinalizeRemote() override {}
    int QueryInformation(const char*, char*, int) override {
        throw KNotImplementedException("SS7 queries");
    }
};

class KAbsentQueries : public KApiQueries {
public:
    int QueryLink(const char* query, char* buffer, unsigned size) override {
        return KLink::QueryInformation(query, buffer, size);
    }
    int QueryChannel(const char* query, char* buffer, unsigned size) override {
        return KChannelQuery::QueryInformation(query, buffer, size);
    }
    int QueryGsmChannel(const char* query, char* buffer, unsigned size) override {
        return KGsmChannel::QueryInformation(query, buffer, size);
    }
    KApiSipDevice* SipDevice() override { return ZAruDevice::MyInstance.load(); }
    int MfcPatternCountry() override {
        const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
        return static_cast<int>(values->MfcPatternCountry);
    }
    int GwQuery(const rozozi::kstring& query, rozozi::kstring& answer) override {
        return ::GwQuery(query, answer);
    }
};

class KLibraryNeighbours : public KNeighbourFactory {
public:
    rozozi::kstring ValidateConfigs() override { return config::ValidateConfigs(); }
    std::unique_ptr<KBridge> CreateATBridge() override {
        return std::make_unique<KATBridge>(std::make_unique<KLibUsbBackend>());
    }
    std::unique_ptr<KBridge> CreatePlxBridge() override { return std::make_unique<KPlxBridge>(); }
    std::unique_ptr<KApiIsdnManager> CreateIsdnManager() override {
        return KISDNManager::Load();
    }
    std::unique_ptr<KApiDeviceManager> CreateDeviceManager(HWTHandler* watchdog) override {
        return std::make_unique<KDeviceManager>(WatchdogsOf(watchdog),
                                                std::make_unique<KDeviceManagerSource>());
    }
    std::unique_ptr<KApiMediaConnection> CreateMediaConnection() override {
        return std::make_unique<KProcessMediaConnection>();
    }
    KApiModuleServer& ModuleServer() override { return moduleServer; }
    KApiSS7Manager& InitializeSS7Manager() override {
        std::lock_guard<std::mutex> hold(ss7Mutex);
        if (!ss7) {
            if (vx9neighbours::KSs7ManagerCreator create = ss7Creator.load())
                ss7.reset(create());
            else
                ss7 = std::make_unique<KAbsentSS7Manager>();
        }
        return *ss7;
    }
    std::unique_ptr<KApiSS7Manager> TakeSS7Manager() override {
        std::lock_guard<std::mutex> hold(ss7Mutex);
        return std::move(ss7);
    }
    KApiQueries& Queries() override { return queries; }
    KApiVoIPHandler* VoIPCommands() override { return &KVoIPHandler::Commands(); }

private:
    KProcessModuleServer moduleServer;
    std::mutex ss7Mutex;
    std::unique_ptr<KApiSS7Manager> ss7;
    KAbsentQueries queries;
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

KSs7ManagerCreator SetSs7ManagerCreator(KSs7ManagerCreator creator) {
    return ss7Creator.exchange(creator);
}

}  // namespace vx9neighbours
