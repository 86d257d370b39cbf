#pragma once
// One requester exchange of the service channel with one module, over a
// UDP socket bound to the requester's port and connected to the module's.

#include <cstdint>
#include <functional>

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/kstring.h"
#include "Tools/ServiceChannel/ServiceProtocolRequester.h"

namespace boardctl {

class ServiceUdpClient {
public:
    static constexpr uint32_t kAnswerWaitMs = 5000;
    static constexpr uint32_t kGraceMs = 2000;
    static constexpr uint32_t kDatagramSize = 1024;

    // Creates the socket and reads the administrator's key and the public
    // value of the module with that serial number from the configuration
    // folder; either raises.
    ServiceUdpClient(const rozozi::kstring& address, const rozozi::kstring& serial);

    void SetCommand(uint32_t number) { requester.SetCommand(number); }
    // The whole exchange on the calling thread; raises when it fails. No
    // datagram is sent twice: a lost one ends the exchange by time-out. A
    // datagram that does not fit the exchange (its length, tag or public
    // value) is dropped and counted, and the wait for the module's answer
    // goes on until kAnswerWaitMs after the last datagram sent.
    void ServiceThread();
    // How the exchange waits for the module's next datagram: true when one
    // came within ms. Unset, the socket's own wait; a test sets its own to
    // see the waits the exchange arms. The time the exchange counts and its
    // grace run on the process's clock (rozozi::KClock).
    using DataWait = std::function<bool(rozozi::KUdpSocket2& socket, uint32_t ms)>;
    void SetDataWait(DataWait wait) { dataWait = std::move(wait); }
    // Datagrams that the last exchange dropped.
    uint32_t DroppedDatagrams() const { return dropped; }

private:
    rozozi::KUdpSocket2 socket;
    const uint16_t remotePort;
    const rozozi::kstring address;
    const uint16_t localPort;
    ServiceProtocolRequester requester;
    uint32_t dropped = 0;
    DataWait dataWait;
};

}  // namespace boardctl
