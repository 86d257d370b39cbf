#pragma once
// The sample work directory of the repository, copied into the test's work
// directory, with a way to change one document of a file before a test.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "KConfigTestSupport.h"

namespace config::test {

inline std::string SampleFile(const std::string& name) {
    return rozozi::test::KTestEnvironment::ReadFile(std::string(VX9_SAMPLE_DIR) + "/config/" +
                                                    name);
}

// The locale folders of the sample's data folder.
inline void CopySampleLocales() {
    namespace fs = std::filesystem;
    const fs::path data = rozozi::test::KTestEnvironment::Get().WorkDir() + "/data";
    fs::create_directories(data);
    fs::copy(std::string(VX9_SAMPLE_DIR) + "/data/locale", data / "locale",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Every configuration file of the sample, with the locale folders.
inline void CopySampleConfig() {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VX9_SAMPLE_DIR) + "/config"))
        WriteConfigFile(entry.path().filename(), SampleFile(entry.path().filename()));
    CopySampleLocales();
}

// The text with the YAML document that starts with "<name>:" replaced by
// `replacement` (empty: removed).
inline std::string WithDocument(const std::string& text, const std::string& name,
                                const std::string& replacement) {
    const std::string marker = "---\n" + name + ":";
    const size_t start = text.find(marker);
    if (start == std::string::npos)
        throw std::logic_error("no document " + name + " in the sample");
    size_t end = text.find("\n---\n", start + 1);
    end = end == std::string::npos ? text.size() : end + 1;
    return text.substr(0, start) + (replacement.empty() ? "" : "---\n" + replacement + "\n") +
           text.substr(end);
}

// Writes the sample with one document of one file replaced or removed.
inline void ChangeSampleDocument(const std::string& file, const std::string& name,
                                 const std::string& replacement) {
    WriteConfigFile(file, WithDocument(SampleFile(file), name, replacement));
}

}  // namespace config::test
