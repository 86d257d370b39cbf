#pragma once
// Certificates for the TLS and WebSocket tests, made once per test program
// with the openssl tool in a folder of their own.

#include <regex>
#include <string>

#include "ROzozi/tests/KTempDir.h"
#include "sipkit/tests/KShellOutput.h"

namespace sipkit::test {

// A CA, certificates it signs (the entity's, a client's with N1/N2/U3, one
// named localhost by its common name beside the DNS name other.example, one
// named 127.0.0.1 by its common name beside the IP address 127.0.0.2, one
// named by its common name alone) and one it does not.
struct KCertificates {
    KTempDir dir;
    bool made = false;
    std::string Path(const std::string& name) const { return dir / name; }

    KCertificates() {
        const std::string d = dir.path;
        std::string script =
            "set -e; cd " + d + "; "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA 2>/dev/null; "
            "sign() { openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj \"/CN=$2\" 2>/dev/null; "
            "printf 'subjectAltName=%s\\n' \"$3\" > $1.ext; "
            "openssl x509 -req -in $1.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $1.pem -days 2 -extfile $1.ext 2>/dev/null; }; "
            "sign local localhost DNS:localhost,IP:127.0.0.1; "
            "sign client N1 DNS:N2,URI:U3; "
            "sign cnalt localhost DNS:other.example; "
            "sign ipother 127.0.0.1 IP:127.0.0.2; "
            "openssl req -newkey rsa:2048 -nodes -keyout cnonly.key -out cnonly.csr -subj /CN=localhost 2>/dev/null; "
            "openssl x509 -req -in cnonly.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cnonly.pem -days 2 2>/dev/null; "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue.key -out rogue.pem -days 2 -subj /CN=localhost 2>/dev/null; "
            "echo ok";
        made = Output("sh -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "'")
                   .find("ok") != std::string::npos;
    }
};

inline KCertificates& Certificates() {
    static KCertificates certificates;
    return certificates;
}

}  // namespace sipkit::test
