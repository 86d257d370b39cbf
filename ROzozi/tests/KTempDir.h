#pragma once
// A fresh folder for one test case, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class KTempDir {
public:
    KTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rozozi.XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~KTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    KTempDir(const KTempDir&) = delete;
    KTempDir& operator=(const KTempDir&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Creates a file with the given text and returns its path.
    std::string File(const std::string& name, const std::string& text = "") const {
        std::ofstream(*this / name) << text;
        return *this / name;
    }

    std::string path;
};
