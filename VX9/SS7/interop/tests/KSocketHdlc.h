#pragma once
// A board's HDLC side on a datagram socket, for tests that put an
// independent SS7 stack on the far end of a signalling link.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The board's HDLC side on datagram sockets, one per signalling link of the
// board and one frame per datagram as an HDLC controller delivers it: two
// FCS octets (zeros) follow each unit sent, and each frame received loses
// them, then takes the boards' own HDLC path (the router, which lends it to
// the SS7 manager). The nth socket is the board's link first + n.
class KSocketHdlc : public KHDLCRouter {
public:
    explicit KSocketHdlc(int fd) : KSocketHdlc(std::vector<int>{fd}) {}
    explicit KSocketHdlc(std::vector<int> fds) : KHDLCRouter(NoIsdn()), fds(std::move(fds)) {
        reader = std::thread([this] { Read(); });
    }
    ~KSocketHdlc() override {
        stopping = true;
        reader.join();
    }
    void Attach(KDevice* device, int first) {
        firstLink = first;
        board = device;
    }
    int LinkActivateRequest(KDevice*, uint8_t) override { return 0; }
    int PhyDataReq(KDevice*, uint8_t link, const uint8_t* data, uint32_t length) override {
        const int line = int(link) - firstLink.load();
        if (line < 0 || line >= int(fds.size()))
            return 1;
        // The message signal units sent (length indicator above 2), for
        // an independent decoder.
        if (length > 2 && (data[2] & 0x3F) > 2) {
            std::lock_guard<std::mutex> hold(sentMutex);
            sent.emplace_back(data, data + length);
            sentChanged.notify_all();
        }
        std::vector<uint8_t> frame(data, data + length);
        frame.resize(length + 2, 0);
        // A full socket is a line that loses the frame; level 2 recovers.
        return send(fds[size_t(line)], frame.data(), frame.size(), MSG_DONTWAIT) < 0 ? 1 : 0;
    }

    std::vector<std::vector<uint8_t>> Sent() {
        std::lock_guard<std::mutex> hold(sentMutex);
        return sent;
    }
    // True when a message signal unit sent from the nth on satisfies the
    // condition within the limit.
    template <typename Condition>
    bool WaitForSent(size_t from, Condition condition, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(sentMutex);
        return sentChanged.wait_for(hold, limit, [&] {
            for (size_t i = from; i < sent.size(); ++i)
                if (condition(sent[i]))
                    return true;
            return false;
        });
    }

private:
    void Read() {
        uint8_t buffer[512];
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        while (!stopping) {
            if (poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            for (size_t line = 0; line < polled.size(); ++line) {
                if (!(polled[line].revents & POLLIN))
                    continue;
                const ssize_t n = recv(polled[line].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 2)
                    continue;
                if (KDevice* device = board.load())
                    HdlcPartialData(device, firstLink + int(line), kpComplete, buffer,
                                    unsigned(n - 2));
            }
        }
    }
    const std::vector<int> fds;
    std::atomic<KDevice*> board{nullptr};
    std::atomic<int> firstLink{0};
    std::atomic<bool> stopping{false};
    std::mutex sentMutex;
    std::condition_variable sentChanged;
    std::vector<std::vector<uint8_t>> sent;
    std::thread reader;
};

}  // namespace ss7interop
