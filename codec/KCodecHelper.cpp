#include "codec/KCodecHelper.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace codec {

rozozi::kstring CodecTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string full = (status == 0 && demangled) ? demangled.get() : type.name();
    std::string name;
    for (char c : full) {
        if (std::strchr(":?\\/*&", c) == nullptr)
            name += c;
    }
    // "codecKCodecGSM": the namespace and the class prefix letter go.
    static constexpr std::string_view prefix = "codecK";
    if (name.compare(0, prefix.size(), prefix) == 0)
        name.erase(0, prefix.size());
    return name;
}

}  // namespace codec
