#include "ROzozi/KLogConfigReader.h"

void KLogConfigReader::LoadSection(const char* path, const char* name) {
    section = name ? name : "";
    KConfigReader::LoadSection(path, name);
}
