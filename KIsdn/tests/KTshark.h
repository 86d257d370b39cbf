#pragma once
// Wireshark's LAPD, Q.931 and QSIG dissectors, an implementation of their
// own, reading frames the stack sent: a capture of link type 203 (Q.921
// frames without FCS) written through text2pcap, dissected by tshark.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"

namespace isdntest {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool HaveTshark() {
    int status = 0;
    rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "--version"}, &status);
    return status == 0;
}

// The frames as text2pcap reads them: each one an offset-0 hex line.
inline std::string HexDump(const std::vector<std::vector<uint8_t>>& frames) {
    std::string text;
    char octet[4];
    for (const std::vector<uint8_t>& frame : frames) {
        text += "0000";
        for (uint8_t b : frame) {
            snprintf(octet, sizeof octet, " %02x", b);
            text += octet;
        }
        text += "\n";
    }
    return text;
}

// The capture of the frames in dir; empty when text2pcap failed.
inline std::string WriteCapture(const KTempDir& dir,
                                const std::vector<std::vector<uint8_t>>& frames) {
    const std::string text = dir.File("frames.txt", HexDump(frames));
    const std::string capture = dir / "frames.pcap";
    int status = 0;
    rozozi::Exec(std::vector<rozozi::kstring>{"text2pcap", "-q", "-l", "203", text, capture},
                 &status);
    return status == 0 ? capture : std::string();
}

// tshark's full dissection of a capture; empty when tshark failed.
inline std::string FullDissection(const std::string& capture) {
    int status = 0;
    const std::string full =
        rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "-n", "-V", "-r", capture}, &status);
    return status == 0 ? full : std::string();
}

// The lines of a dissection that mark a fault: a malformed packet or an
// expert item.
inline std::vector<std::string> DissectionFaults(const std::string& full) {
    std::vector<std::string> faults;
    for (const std::string& line : Lines(full))
        if (line.find("Malformed") != std::string::npos ||
            line.find("Expert Info") != std::string::npos)
            faults.push_back(line);
    return faults;
}

}  // namespace isdntest
