// Runs a fuzz target over its seed files once each, so that every input that
// ever crashed a decoder stays a regression case in the normal build. The
// arguments are files or folders (every regular file inside is one input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadInput(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void RunOne(const std::filesystem::path& path, size_t& count) {
    std::vector<uint8_t> bytes = ReadInput(path);
    // An empty input is passed as a null pointer, as the fuzzer may do.
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    ++count;
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) RunOne(entry.path(), count);
        } else {
            RunOne(path, count);
        }
    }
    // A missing or empty corpus would pass without testing anything.
    if (count == 0) {
        fprintf(stderr, "no input found\n");
        return 1;
    }
    printf("%zu inputs run\n", count);
    return 0;
}
