#pragma once
// A fresh temporary folder per test, removed with everything in it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class KTestFolder {
public:
    KTestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rozozi-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root = std::filesystem::canonical(pattern).string();
    }
    ~KTestFolder() {
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    KTestFolder(const KTestFolder&) = delete;
    KTestFolder& operator=(const KTestFolder&) = delete;

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    std::string Write(const std::string& relative, const std::string& content,
                      mode_t mode = 0644) const {
        std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        chmod(path.c_str(), mode);
        return path;
    }

    std::string MakeFolder(const std::string& relative) const {
        std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool Exists(const std::string& path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    // Bytes that are not all text and differ from position to position.
    static std::string Pattern(size_t size) {
        std::string bytes(size, '\0');
        uint32_t state = 2463534242u;
        for (char& c : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state);
        }
        return bytes;
    }

    std::string root;
};
