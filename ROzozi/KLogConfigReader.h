#pragma once
// The reader of klog.cfg: the INI reader that also remembers the section it
// loaded last.

#include "ROzozi/KConfigReader.h"

class KLogConfigReader : public KConfigReader {
public:
    using KConfigReader::LoadFile;
    void LoadSection(const char* path, const char* section) override;
    const rozozi::kstring& GetSection() const { return section; }

private:
    rozozi::kstring section;
};
