#pragma once
// The files the board programs need in their working directory (drivers,
// bitstreams, DSP and echo-canceller images, the audio daemon): one that is
// absent is fetched from the boot server, and a failed fetch is a fatal
// error of the start.
//
// Fetched code is checked before it takes its place: the first fetch of a
// process also fetches the signed list of the boot files (boot.manifest and
// its Ed25519 signature boot.manifest.sig, made where the module package is
// built) and verifies it with the module's public key, the setting file
// /etc/pelmo/boot_manifest.pub (64 hex digits). A file that the verified
// list does not name with its SHA-256 sum is refused, a present file that it
// does not vouch for is fetched again, and every fetch fails while the list
// cannot be fetched or verified.

#include "ROzozi/kstring.h"

namespace board {

inline constexpr const char* kBootManifestName = "boot.manifest";
inline constexpr const char* kBootSignatureName = "boot.manifest.sig";
inline constexpr const char* kBootKeySetting = "/etc/pelmo/boot_manifest.pub";

// Forgets the list taken by this process: the next fetch fetches it again.
void ForgetBootManifest();

}  // namespace board

// Nothing when the file exists and the signed list vouches for it;
// otherwise fetched from the boot server (2 attempts, 1 s apart), or the
// fatal error "couldn't download file '%s', error: %d" with the
// downloader's result.
void GetPacket(const rozozi::kstring& name);
