#pragma once
// The text of the exception an action throws, empty when it throws none.

#include <exception>
#include <string>

namespace vx9test {

template <typename Action>
std::string FailureOf(Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace vx9test
