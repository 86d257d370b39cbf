#pragma once
// Watches the host's address table through a netlink route socket and turns
// every burst of address changes into one reconfiguration, a fixed delay
// after the first change of the burst (the kernel reports an address that
// comes up as several messages). Both threads end and are joined at Stop.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace rozozi {
class KClock;
}

namespace voip {

class KGwInterfaceWatch {
public:
    // Where the datagrams come from: the kernel's netlink socket, or a fake.
    class Source {
    public:
        virtual ~Source() = default;
        // False, with the notice already logged, when it cannot be opened.
        virtual bool Open() = 0;
        // The bytes received (0: the socket is closed, -1: error in errno;
        // EAGAIN when the receive time-out passed) and the sender's length.
        virtual long Receive(uint8_t* buffer, size_t size, size_t& senderLength) = 0;
        virtual void Close() = 0;
    };

    static constexpr uint32_t kDebounceMs = 5000;
    static constexpr size_t kBufferSize = 16384;

    explicit KGwInterfaceWatch(std::function<void()> reconfigure);
    ~KGwInterfaceWatch();
    KGwInterfaceWatch(const KGwInterfaceWatch&) = delete;
    KGwInterfaceWatch& operator=(const KGwInterfaceWatch&) = delete;

    // Nothing when already running; false when the thread cannot start.
    // The debounce runs on the clock given, else on the one in force.
    bool Start(std::unique_ptr<Source> source, rozozi::KClock* clock = nullptr);
    void Stop();
    bool Running() const { return running; }

    // A datagram holds an address added (RTM_NEWADDR) or deleted
    // (RTM_DELADDR); malformed lengths end the walk.
    static bool HasAddressChange(const uint8_t* data, size_t length);
    // One change: arms the reconfiguration unless one is pending.
    void OnAddressChange();
    // The kernel's route socket, bound to the IPv4 and IPv6 address groups.
    static std::unique_ptr<Source> NetlinkSource();

private:
    void Poll();
    void Debounce();

    std::function<void()> reconfigure;
    std::unique_ptr<Source> source;
    rozozi::KClock* clock = nullptr;
    std::atomic<bool> running{false};
    std::thread pollThread;
    std::thread debounceThread;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    bool pending = false;
    bool stopping = false;
    uint64_t dueMs = 0;
};

}  // namespace voip
