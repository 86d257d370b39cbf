#pragma once
// Provisioning of a module for the service channel: the module gets a
// Diffie-Hellman key pair of its own, whose private half (with a copy of the
// administrator's public key) goes onto the module, and whose public half
// the host keeps under the module's serial number. The administrator's
// Ed25519 pair is made with the first module.

#include <string>

struct KModuleKeyFiles {
    std::string moduleKey;            // for the module's config folder
    std::string moduleRequesterKey;   // for the module's config folder
    std::string hostModuleKey;        // stays on the host
    std::string administratorKey;     // stays on the host
    bool administratorMade = false;   // made by this call
};

class KServiceProvisioning {
public:
    // Writes the module's half into moduleFolder (created 0700 when
    // missing) and its public value into hostConfig; makes the
    // administrator's pair in hostConfig when there is none. Nothing is
    // written when a file of the module exists already, when the two
    // folders are one, or when the serial cannot name a file: each raises
    // KTemplateException<ServiceProtocol>.
    static KModuleKeyFiles MakeModuleKeys(const std::string& hostConfig, const std::string& serial,
                                          const std::string& moduleFolder);
};
