#include "Tools/Common/StringsMerge.h"

namespace Strings {

void Merge::merge(std::string& out, const std::list<std::string>& items,
                  const std::string& separator) {
    bool first = true;
    for (const std::string& item : items) {
        if (!first)
            out += separator;
        out += item;
        first = false;
    }
}

std::string& Merge::done(const std::string& separator) {
    result.clear();
    merge(result, items, separator);
    return result;
}

}  // namespace Strings
