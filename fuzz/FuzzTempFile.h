#pragma once
// One file of the process's temporary folder that a target rewrites with
// each input, for readers that take a path.

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/KTestEnvironment.h"

namespace fuzz {

inline std::string WriteTempFile(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace fuzz
