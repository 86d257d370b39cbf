// The configuration files that the boot steps fetch (klog.cfg, system.yaml)
// with the boot server's address put in place of their placeholder values.
// The first byte picks the server's address; the rest is the file.
//
// Invariants: the file is rewritten in place with what the replacement
// gives, the fetched one kept as ".original", no "_out" left behind; the
// replacement keeps every line end, changes only lines holding a
// placeholder, and only into a line whose value (its end) is the address;
// replacing again changes nothing.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "board/boot/BootHelpers.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

const char* const kServers[] = {"10.9.0.1", "192.168.100.200", "1.2.3.4", "255.255.255.255"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines{""};
    for (const char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

bool HoldsPlaceholder(const std::string& line) {
    for (const char* placeholder : {"!", "localhost", "127.0.0.1"})
        if (line.find(placeholder) != std::string::npos) return true;
    return false;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string server = kServers[input.Byte() % 4];
    const std::string text = input.RestText();

    const std::string replaced = board::boot::ReplacePlaceholders(text, server);
    if (board::boot::ReplacePlaceholders(replaced, server) != replaced) abort();
    const std::vector<std::string> before = Lines(text), after = Lines(replaced);
    if (before.size() != after.size()) abort();
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (!HoldsPlaceholder(before[i])) abort();
        std::string value = after[i];
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (!EndsWith(value, server)) abort();
    }

    const std::string path = KTestEnvironment::Get().ModuleRoot() + "/klog.cfg";
    KTestEnvironment::WriteFile(path, text);
    if (board::boot::replaceconfig(server, "/klog.cfg")) abort();
    if (KTestEnvironment::ReadFile(path) != replaced || KTestEnvironment::ReadFile(path + ".original") != text ||
        access((path + "_out").c_str(), F_OK) == 0)
        abort();
    return 0;
}
