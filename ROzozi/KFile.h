#pragma once
// Path helpers: existence, canonical path, the parts of a path, and a free
// file name for log rotation.

#include <functional>

#include "ROzozi/kstring.h"

namespace rozozi::file {

bool Exists(rozozi::kstring const& path);
// Absolute path with links, "." and ".." resolved; empty when unresolvable.
rozozi::kstring FullPath(rozozi::kstring const& path);
// The name itself when free, else the name with ".1" ... ".99" inserted before
// the extension of its last path component, else with the Unix time inserted
// and numbered again.
rozozi::kstring UniquifyFilename(rozozi::kstring const& name);
// The same, with taken deciding which names are in use.
rozozi::kstring UniquifyFilename(rozozi::kstring const& name,
                                 const std::function<bool(rozozi::kstring const&)>& taken);
// The text after, and before, the last '/' or '\' of the given path.
rozozi::kstring FilenamePart(rozozi::kstring const& path);
rozozi::kstring DirectoryPart(rozozi::kstring const& path);

}  // namespace rozozi::file
