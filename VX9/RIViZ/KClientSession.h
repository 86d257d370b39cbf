#pragma once
// One control session of an Ethernet-attached module: the host greets the
// module with the envelope hello ("VX9 " 3.4.5), waits for its device
// descriptor, binds itself to the configured module device that matches,
// lets the device send its configuration and then hands each event of the
// module, one at a time in arrival order, to the device's handler for its
// code. Media-server messages of the module (module 2) are relayed to the
// media server. When the connection ends the device is told first, then the
// media server, then the application.
//
// A session lives on the stack of its connection's thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KLogger.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KRivizCodes.h"

class KRivizDevice;

// What a session needs of the configured modules.
class KModuleDirectory {
public:
    virtual ~KModuleDirectory() = default;
    // The configured device of the descriptor's serial, null when none;
    // throws when the device refuses the descriptor.
    virtual KRivizDevice* FindFixedDevice(KRiviz::KDeviceDescriptor& descriptor,
                                          rozozi::KClientSocket* socket) = 0;
    // The descriptor texts of the configured modules.
    virtual std::vector<rozozi::kstring> ConfiguredModules() { return {}; }
};

// What the sessions of one server share.
struct KSessionServices {
    using MediaSink = std::function<void(const comm::KEnvelope&)>;
    KModuleDirectory* directory = nullptr;
    KLogger* serverLog = nullptr;
    // Sends one envelope to the media server; throws when it cannot.
    MediaSink media;
    // How long the hello and the descriptor may take before the connection
    // is closed.
    unsigned descriptorTimeoutMs = 30000;
};

class KClientSession {
public:
    using Handler = void (*)(KRivizDevice& device, comm::KEnvelope& envelope);
    static constexpr unsigned HandlerCount = KRiviz::Evt::CodeLimit;
    static constexpr uint16_t DeviceDownCode = 80;
    static constexpr unsigned KeepAliveIdleMs = 5000;
    static constexpr unsigned KeepAliveCheckMs = 2000;

    KClientSession(rozozi::KClientSocket* socket, const KSessionServices& services);
    ~KClientSession();
    KClientSession(const KClientSession&) = delete;
    KClientSession& operator=(const KClientSession&) = delete;

    // Runs the whole session; returns when the connection is over.
    void StartAndWait();
    // One command to the module; failures are logged, never raised.
    void Send(uint16_t code, uint32_t group, uint32_t id, rozozi::KSerializable& payload);
    void ProcessRemoteMessage(comm::KEnvelope& envelope);
    // Cuts the connection from another thread; the session then ends.
    void Abort();

    bool IsBound() const { return bound; }
    KRivizDevice* GetDevice() const { return device; }
    const rozozi::kstring& GetLabel() const { return label; }
    // The table filled for every session.
    static const std::vector<Handler>& Handlers();

private:
    void OpenChannel();
    // False when the session ends without a device.
    bool InitStepsMessagesLoop();
    void Refuse(const rozozi::kstring& reason);
    bool FromConfiguredAddress(rozozi::kstring& reason);
    void RemoteMessagesLoop();
    void ProcessRivizMessage(comm::KEnvelope& envelope);
    void RelayToMediaServer(comm::KEnvelope& envelope);
    void Unbind(bool reportLoss);
    void ReportLoss();
    void EndChannel();
    // Closes the connection unless the descriptor came within the time-out.
    void StartDescriptorWatch();
    void StopDescriptorWatch();

    rozozi::KClientSocket* socket;
    KSessionServices services;
    KRivizDevice* device = nullptr;
    bool bound = false;
    rozozi::kstring label;
    KLogger logger{klsRIViZ, 1, "COMM", "vx9.obx_comm", 16};
    comm::KCommChannel channel{logger};

    std::mutex watchMutex;
    std::condition_variable watchChanged;
    bool watchDone = false;
    std::unique_ptr<std::thread> watch;
};
