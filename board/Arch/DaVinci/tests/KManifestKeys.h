#pragma once
// A fresh Ed25519 key pair as the package build keeps it: private and
// public key in hex.

#include "board/Arch/DaVinci/KBootManifest.h"

namespace board::test {

struct KManifestKeys : KBootManifest::KeyPair {
    KManifestKeys() : KBootManifest::KeyPair(KBootManifest::MakeKeys()) {}
};

}  // namespace board::test
