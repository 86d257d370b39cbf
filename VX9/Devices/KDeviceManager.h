#pragma once
// The owner of every device of the library: creates them at start from the
// devices document (boards of the bridges, configured modules, the software
// SIP device), numbers them, finds them by list index (below 99) or serial
// (99 and above), ticks every device every 50 ms, passes configuration
// reloads on to them and runs the E1 bypass-switch commands.
//
// The list is written only while the devices are created, before API calls
// are served; lookups take no lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "VX9/Devices/KDeviceManagerSeams.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

class KDeviceManager : public KApiDeviceManager {
public:
    static constexpr unsigned FirstSerialNumber = 99;
    static constexpr unsigned TickPeriodMs = 50;
    static constexpr int CmStartSevrano = 66;
    static constexpr int CmStopSevrano = 67;
    static constexpr int CmPingSevrano = 68;
    static constexpr int EvSevranoStatus = 89;
    static constexpr int EvConfigReloaded = 246;

    // Null watchdogs: the system has none.
    KDeviceManager(std::unique_ptr<KWatchdogs> watchdogs, std::unique_ptr<KDeviceSource> source);
    // Ends the tick, the reload callback and the shared services, then
    // deletes every device in list order.
    ~KDeviceManager() override;
    KDeviceManager(const KDeviceManager&) = delete;
    KDeviceManager& operator=(const KDeviceManager&) = delete;

    // Creates and starts every device and the shared services; a failure
    // throws KBaseException with the start's error text.
    void AddDevices(std::vector<KBridge*>& bridges) override;
    // Appends a device: its index, its serial and the log widths.
    KDevice& AddDevice(std::unique_ptr<KDevice> device);
    void CreateAndAddHmpDevice();

    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    // Throws KSingleParamException for a number without device.
    KDevice* GetDevice(unsigned number) override;
    // The device as class T; another class throws KSingleParamException.
    template <typename T>
    T* GetDevice(unsigned number) {
        if (T* device = dynamic_cast<T*>(GetDevice(number)))
            return device;
        throw KSingleParamException("Device %d cannot be converted to %s", static_cast<int>(number),
                                    typeid(T).name());
    }
    // The serial of a device given by index or serial.
    uint32_t GetSerial(unsigned number) const;
    KCtBusState GetCtBusState() const override { return source->GetCtBusState(); }

    int SevranoCommand(VX9_COMMAND* command) override;
    void NotifySevranoStatus() override;
    // Recomputes the bypass status and reports a change.
    void SevranoRevaluation();
    uint8_t GetSevranoStatus() const { return sevranoStatus.load(); }

    // The timer and reload callbacks; the data is the manager's token.
    static void TickTimerCallback(void* data);
    static void ConfigReloadedCallback(void* data);

    // What the callbacks hold of a manager.
    struct KToken;

private:
    void AddConfiguredDevices(std::vector<KBridge*>& bridges);
    void AddModule(uint32_t serial);
    void AddBoards(uint32_t serial, std::vector<KBridge*>& bridges);
    bool AddBoard(KBridge& bridge, unsigned board);
    void AddSipDeviceUnlessDisabled();
    void StartSharedServices();
    void RemoveLastDevice();
    void WidenLogNumbers(const KDevice& device);
    KDevice* FindBySerial(uint32_t serial) const;

    void Tick();
    void ArmTick();
    void StopTick();
    void ApplyReload();

    // The timeout of a bypass start, or -1 for parameters that are refused.
    static int SevranoTimeout(VX9_COMMAND* command);
    uint8_t CurrentSevranoStatus() const;
    bool ModuleSwitches(int code, uint32_t timeout);
    bool WatchdogSwitches(int code, uint32_t timeout);

    std::unique_ptr<KDeviceSource> source;
    std::unique_ptr<KWatchdogs> watchdogs;
    std::vector<std::unique_ptr<KDevice>> devices;
    std::map<uint32_t, uint32_t> serials;
    // Written by a module's event thread, read by API threads.
    std::atomic<uint8_t> sevranoStatus{0};
    KToken* token;
    unsigned tickTimer = 0;
    bool servicesStarted = false;
};

// The device manager of the started library (devices reach it for the
// bypass status); null before the start.
KDeviceManager* TheDeviceManager();
