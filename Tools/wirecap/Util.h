#pragma once
// Shell helpers of the capture service: running a command for its output
// and finding an installed program by name.

#include <string>

namespace util {

// Runs command through the shell and returns its whole standard output
// without the final character (the last line break); throws
// std::runtime_error "popen() failed!" when the shell cannot be started.
std::string exec(const std::string& command);

// The first path whereis lists for an installed program. name is one of
// the service's fixed tool names; no outside input reaches the command.
// Throws the plain text "Error: Please install coreutils." when whereis or
// cut is missing.
std::string getAppPath(const std::string& name);

}  // namespace util
