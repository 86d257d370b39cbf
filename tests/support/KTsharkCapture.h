#pragma once
// tshark on an interface (the loopback one unless told) writing what it
// captures into a file, for checks of the datagrams a test makes. Capturing
// needs root and tshark; `Available()` says whether this run has both.
//
// tshark's "Capturing on" comes before it really takes frames, and frames
// still on their way when it is stopped are lost; on a loaded machine both
// cost a test its first or last datagrams. So the capture also takes a
// marker port of its own: it is ready once a marker sent there is seen, and
// it stops only once a marker sent after the test's traffic is seen. On
// another interface the markers go from an address of that interface to an
// address that leaves by it (its broadcast address, say).
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace rozozi::test {

// Where a capture listens, and the way of its markers.
struct KCaptureLink {
    std::string interface = "lo";
    in_addr_t from = INADDR_LOOPBACK, to = INADDR_LOOPBACK;  // host order
};

class KTsharkCapture {
public:
    static bool Available() {
        return geteuid() == 0 && std::system("command -v tshark >/dev/null 2>&1") == 0;
    }

    // Ready once tshark says it captures, which may take it a while on a
    // loaded machine (`waitMs` at most). An empty filter takes every frame.
    KTsharkCapture(const std::string& filter, const std::string& file, int waitMs = 15000,
                   const KCaptureLink& link = {})
        : file(file), waitMs(waitMs) {
        OpenMarker(link);
        const std::string log = file + ".log";
        // The report of an earlier capture into the same file (a repeated
        // test) would be read as this one's until tshark truncates it.
        std::remove(log.c_str());
        const std::string capture =
            filter.empty() ? std::string("")
                           : "(" + filter + ") or (udp port " + std::to_string(markerPort) + ")";
        pid = fork();
        if (pid == 0) {
            if (!freopen(log.c_str(), "w", stderr) || dup2(fileno(stderr), STDOUT_FILENO) < 0)
                _exit(126);
            // -P -l: a summary line per frame, at once, beside the file.
            std::vector<const char*> arguments = {"tshark", "-i", link.interface.c_str()};
            if (!capture.empty())
                arguments.insert(arguments.end(), {"-f", capture.c_str()});
            arguments.insert(arguments.end(), {"-P", "-l", "-w", file.c_str(), nullptr});
            execvp("tshark", const_cast<char* const*>(arguments.data()));
            _exit(127);
        }
        ready = MarkerSeen();
    }
    ~KTsharkCapture() {
        Stop();
        if (marker >= 0)
            close(marker);
    }
    KTsharkCapture(const KTsharkCapture&) = delete;
    KTsharkCapture& operator=(const KTsharkCapture&) = delete;

    void Stop() {
        if (pid <= 0)
            return;
        if (ready)
            MarkerSeen();
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The relative times of the captured frames that match the display
    // filter; the capture stops first.
    std::vector<double> Times(const std::string& display) {
        Stop();
        const std::string command = "tshark -r " + file + " -Y '" + display +
                                    "' -T fields -e frame.time_relative 2>/dev/null";
        std::vector<double> times;
        if (FILE* out = popen(command.c_str(), "r")) {
            double t = 0;
            while (std::fscanf(out, "%lf", &t) == 1)
                times.push_back(t);
            pclose(out);
        }
        return times;
    }
    // One field of the captured frames that match the display filter, one
    // text per frame that has it; the capture stops first.
    std::vector<std::string> Fields(const std::string& display, const std::string& field) {
        Stop();
        const std::string command = "tshark -r " + file + " -Y '" + display + "' -T fields -e " +
                                    field + " 2>/dev/null";
        std::vector<std::string> values;
        if (FILE* out = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, out)) {
                std::string value(line);
                while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                    value.pop_back();
                if (!value.empty())
                    values.push_back(value);
            }
            pclose(out);
        }
        return values;
    }
    std::string Log() const {
        std::ifstream in(file + ".log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The markers' port (source and destination), for leaving them out of
    // what the test reads back.
    uint16_t MarkerPort() const { return markerPort; }

    bool ready = false;

private:
    void OpenMarker(const KCaptureLink& link) {
        marker = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(link.from);
        socklen_t size = sizeof at;
        const int on = 1;
        if (marker < 0 || setsockopt(marker, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            bind(marker, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(marker, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        markerPort = ntohs(at.sin_port);
        markerTo = at;
        markerTo.sin_addr.s_addr = htonl(link.to);
    }
    // Sends markers to itself until tshark reports one more than it had
    // (polling tshark's own report, the only sign it gives).
    bool MarkerSeen() {
        if (markerPort == 0)
            return false;
        const std::string port = std::to_string(markerPort);
        const int before = Markers(port);
        for (int waited = 0; waited < waitMs; waited += 10) {
            if (waited % 200 == 0)
                (void)!sendto(marker, "m", 1, 0, reinterpret_cast<const sockaddr*>(&markerTo),
                              sizeof markerTo);
            usleep(10000);
            if (Markers(port) > before)
                return true;
        }
        return false;
    }
    // Counted on whole lines, each read once: a capture of many frames has
    // a long report.
    int Markers(const std::string& port) {
        std::ifstream in(file + ".log");
        in.seekg(std::streamoff(scanned));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind('\n');
        if (end == std::string::npos)
            return markersSeen;
        text.resize(end + 1);
        scanned += text.size();
        for (const std::string arrow : {" \u2192 ", " -> "}) {
            const std::string pair = port + arrow + port;
            for (size_t at = text.find(pair); at != std::string::npos; at = text.find(pair, at + 1))
                ++markersSeen;
        }
        return markersSeen;
    }

    std::string file;
    int waitMs;
    pid_t pid = -1;
    int marker = -1;
    uint16_t markerPort = 0;
    sockaddr_in markerTo{};
    size_t scanned = 0;  // bytes of the report read so far
    int markersSeen = 0;
};

}  // namespace rozozi::test
