#pragma once
// tshark reading a capture file: the chosen fields of every frame, one line
// per frame, and the frames a display filter picks; the exit status of the
// run goes to `status`.

#include <string>
#include <vector>

#include "ROzozi/KExec.h"

namespace rozozi::test {

inline std::string TsharkFields(const std::string& file, const std::vector<std::string>& fields,
                                int* status) {
    std::vector<rozozi::kstring> command{"tshark", "-n", "-r", file, "-T", "fields"};
    for (const std::string& field : fields) {
        command.push_back("-e");
        command.push_back(field);
    }
    return rozozi::Exec(command, status);
}

inline std::string TsharkFrames(const std::string& file, const std::string& filter, int* status) {
    return rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "-n", "-r", file, "-Y", filter},
                        status);
}

}  // namespace rozozi::test
