#pragma once
// Independent checks with sox: wave files that sox reads, and what sox
// measures in them. Tests skip when sox is not installed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace codec::test {

inline bool SoxAvailable() {
    return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0;
}

inline std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// A file in a folder of this process, removed with the object.
class KTempPath {
public:
    explicit KTempPath(const std::string& name) {
        folder = std::filesystem::temp_directory_path() / ("vx9codec." + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / name).string();
    }
    ~KTempPath() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(folder, ignored);  // only once it is empty
    }
    const std::string& str() const { return path; }

private:
    std::filesystem::path folder;
    std::string path;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string Soxi(const std::string& option, const std::string& path) {
    std::string out = Run("soxi " + option + " '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// sox's "Rough frequency" of a file, -1 when it cannot tell.
inline double RoughFrequency(const std::string& path) {
    std::string out = Run("sox '" + path + "' -n stat");
    auto at = out.find("Rough   frequency:");
    if (at == std::string::npos)
        return -1;
    return std::atof(out.c_str() + at + 18);
}

// The samples sox decodes from a file, as 16-bit host-order linear.
inline std::vector<short> SoxDecode(const std::string& path) {
    KTempPath raw("decoded.raw");
    Run("sox '" + path + "' -t raw -e signed-integer -b 16 '" + raw.str() + "'");
    std::ifstream in(raw.str(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A minimal wave file: "fmt " from the given values, the data as it is.
inline std::vector<uint8_t> WaveFile(uint16_t tag, uint32_t rate, uint32_t byteRate,
                                     uint16_t blockAlign, uint16_t bits, const std::string& extra,
                                     const std::vector<uint8_t>& data, uint32_t factSamples) {
    std::vector<uint8_t> w;
    auto tag4 = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            w.push_back(static_cast<uint8_t>(t[i]));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(v & 0xFF);
        w.push_back(v >> 8);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const bool plain = tag == 1;
    const uint32_t fmtSize = plain ? 16 : 18 + static_cast<uint32_t>(extra.size());
    const uint32_t factSize = plain ? 0 : 12;
    tag4("RIFF");
    u32(4 + 8 + fmtSize + factSize + 8 + static_cast<uint32_t>(data.size()));
    tag4("WAVE");
    tag4("fmt ");
    u32(fmtSize);
    u16(tag);
    u16(1);
    u32(rate);
    u32(byteRate);
    u16(blockAlign);
    u16(bits);
    if (!plain) {
        u16(static_cast<uint16_t>(extra.size()));
        w.insert(w.end(), extra.begin(), extra.end());
        tag4("fact");
        u32(4);
        u32(factSamples);
    }
    tag4("data");
    u32(static_cast<uint32_t>(data.size()));
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

}  // namespace codec::test
