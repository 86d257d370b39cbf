#pragma once
// bosy.yaml, document "bosy": the boot server's own settings. The ports, the
// interface list and the alternative TFTP folder are read at each start of
// the servers; the file name substitutions at each request.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"

namespace config {

struct KBootP {
    uint32_t RxPort = 14102;  // requests arrive here
    uint32_t TxPort = 14103;  // replies are broadcast to this port
};

struct KTftp {
    uint32_t Port = 69;
    // When set, the files are prepared in this folder of another TFTP
    // service instead of being served by the boot server.
    rozozi::kstring AlternativePath;
};

// The RFC 868 time service.
struct KTime {
    uint32_t Port = 37;
};

struct KBOSYValues {
    KBootP BootP;
    KTime time;
    // Host addresses to serve; empty serves every suitable interface.
    std::list<rozozi::kstring> Interfaces;
    KTftp tftp;
    // A read request for a key is served from the file of its value.
    std::map<rozozi::kstring, rozozi::kstring> Firmwares;
};

// Each missing or unconvertible port takes its default.
void operator>>(const YAML::Node& node, KBootP& bootp);
// A missing or unconvertible port takes its default.
void operator>>(const YAML::Node& node, KTime& time);
// A missing AlternativePath keeps the current folder.
void operator>>(const YAML::Node& node, KTftp& tftp);

class BOSYCfg : public KValuesSection<KBOSYValues> {
public:
    BOSYCfg();

    // A missing group keeps its current values (the defaults at first load).
    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
};

}  // namespace config
