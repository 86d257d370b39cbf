#pragma once
// Joins a list of texts with a separator.

#include <list>
#include <string>

namespace Strings {

class Merge {
public:
    // Appends the items to out with the separator between two of them.
    static void merge(std::string& out, const std::list<std::string>& items,
                      const std::string& separator);
    // The object's items joined into its result, which it returns.
    std::string& done(const std::string& separator);

    std::list<std::string> items;
    std::string result;
};

}  // namespace Strings
