#pragma once
// tshark on the loopback interface writing what it captures into a file,
// for checks of the datagrams a test makes. Capturing needs root and
// tshark; `Available()` says whether this run has both.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rozozi::test {

class KTsharkCapture {
public:
    static bool Available() {
        return geteuid() == 0 && std::system("command -v tshark >/dev/null 2>&1") == 0;
    }

    // Ready once tshark says it captures, which may take it a while on a
    // loaded machine (`waitMs` at most).
    KTsharkCapture(const std::string& filter, const std::string& file, int waitMs = 15000)
        : file(file) {
        const std::string log = file + ".log";
        pid = fork();
        if (pid == 0) {
            if (!freopen(log.c_str(), "w", stderr))
                _exit(126);
            execlp("tshark", "tshark", "-i", "lo", "-f", filter.c_str(), "-w", file.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int waited = 0; waited < waitMs; waited += 10) {
            if (Log().find("Capturing on") != std::string::npos) {
                ready = true;
                break;
            }
            usleep(10000);  // polling tshark's own report, the only sign it gives
        }
    }
    ~KTsharkCapture() { Stop(); }
    KTsharkCapture(const KTsharkCapture&) = delete;
    KTsharkCapture& operator=(const KTsharkCapture&) = delete;

    void Stop() {
        if (pid <= 0)
            return;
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

    bool ready = false;

private:
    std::string file;
    pid_t pid = -1;
};

}  // namespace rozozi::test
