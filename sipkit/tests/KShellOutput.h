#pragma once
// The standard output of a shell command: the independent tools (tshark,
// openssl) that check what the kit and the gateway write.

#include <stdlib.h>

#include <cstdio>
#include <string>

namespace sipkit::test {

inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// tshark's full decoding of one UDP datagram to port 5060; empty without
// tshark and text2pcap.
inline std::string DecodedDatagram(const std::string& datagram) {
    if (Output("command -v tshark text2pcap").empty())
        return "";
    char dir[] = "/tmp/sscparamsXXXXXX";
    if (!mkdtemp(dir))
        return "";
    const std::string base = dir;
    if (FILE* f = fopen((base + "/dump.txt").c_str(), "w")) {
        for (size_t i = 0; i < datagram.size(); ++i) {
            if (i % 16 == 0)
                fprintf(f, i ? "\n%06zx" : "%06zx", i);
            fprintf(f, " %02x", (unsigned char)datagram[i]);
        }
        fprintf(f, "\n");
        fclose(f);
    }
    const std::string out = Output("text2pcap -q -u 5060,5060 " + base + "/dump.txt " + base + "/dump.pcap && tshark -n -r " +
                                   base + "/dump.pcap -V 2>/dev/null");
    Output("rm -rf " + base);
    return out;
}

}  // namespace sipkit::test
