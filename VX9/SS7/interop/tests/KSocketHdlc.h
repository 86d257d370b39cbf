#pragma once
// A board's HDLC side on a datagram socket, for tests that put an
// independent SS7 stack on the far end of a signalling link.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "VX9/Interface/KHDLCRouter.h"

namespace ss7interop {

// The ISDN side of a process whose only HDLC links are SS7's.
class KNoIsdn : public KHdlcOwners {
public:
    void IsdnPhyDataInd(KDevice*, int, uint8_t* frame, uint32_t) override { free(frame); }
    void IsdnPhyDataConf(KDevice*, int, int) override {}
    void IsdnLinkActivateInd(KDevice*, int) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
};
inline KNoIsdn& NoIsdn() {
    static KNoIsdn none;
    return none;
}

// The board's HDLC side on a datagram socket, one frame per datagram as an
// HDLC controller delivers it: two FCS octets (zeros) follow each unit sent,
// and each frame received loses them, then takes the boards' own HDLC path
// (the router, which lends it to the SS7 manager).
class KSocketHdlc : public KHDLCRouter {
public:
    explicit KSocketHdlc(int fd) : KHDLCRouter(NoIsdn()), fd(fd) {
        reader = std::thread([this] { Read(); });
    }
    ~KSocketHdlc() override {
        stopping = true;
        reader.join();
    }
    void Attach(KDevice* device, int link) {
        board = device;
        boardLink = link;
    }
    int LinkActivateRequest(KDevice*, uint8_t) override { return 0; }
    int PhyDataReq(KDevice*, uint8_t, const uint8_t* data, uint32_t length) override {
        // The message signal units sent (length indicator above 2), for
        // an independent decoder.
        if (length > 2 && (data[2] & 0x3F) > 2) {
            std::lock_guard<std::mutex> hold(sentMutex);
            sent.emplace_back(data, data + length);
        }
        std::vector<uint8_t> frame(data, data + length);
        frame.resize(length + 2, 0);
        // A full socket is a line that loses the frame; level 2 recovers.
        return send(fd, frame.data(), frame.size(), MSG_DONTWAIT) < 0 ? 1 : 0;
    }

    std::vector<std::vector<uint8_t>> Sent() {
        std::lock_guard<std::mutex> hold(sentMutex);
        return sent;
    }

private:
    void Read() {
        uint8_t buffer[512];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 2)
                continue;
            if (KDevice* device = board.load())
                HdlcPartialData(device, boardLink, kpComplete, buffer, unsigned(n - 2));
        }
    }
    int fd;
    std::atomic<KDevice*> board{nullptr};
    std::atomic<int> boardLink{0};
    std::atomic<bool> stopping{false};
    std::mutex sentMutex;
    std::vector<std::vector<uint8_t>> sent;
    std::thread reader;
};

}  // namespace ss7interop
