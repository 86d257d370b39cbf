#include "ROzozi/KWorkDirectory.h"

#include <cstdlib>

rozozi::kstring rozozi::GetWorkDirectory() {
    const char* dir = getenv("PELMO_WORK_DIR");
    return dir && *dir ? kstring(dir) : kstring("/etc/pelmo/");
}
