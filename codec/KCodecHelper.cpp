#include "codec/KCodecHelper.h"

#include <cstring>

#include "ROzozi/KTypeName.h"

namespace codec {

rozozi::kstring CodecTypeName(const std::type_info& type) {
    const std::string full = rozozi::TypeName(type);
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
