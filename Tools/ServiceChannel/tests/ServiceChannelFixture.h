/*
 * Gives each test a temporary folder with freshly provisioned keys and helpers that build both
 * protocol ends from it. The ends never touch a socket: Exchange hands the result of one
 * ProcessData straight to the other, under fixed peer addresses. Both read the time from the
 * fixture's now, so a test moves time for both by changing that field. Protocol objects must not
 * be used after the fixture is gone, since their clock points into it.
 */
#pragma once
// A module's keys as the administrator makes them (the host's
// configuration folder, the module's folder), a requester and a provider on
// one virtual clock, and the peers they talk to.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cryptopp/osrng.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"
#include "Tools/ServiceChannel/ServiceProtocolProvider.h"
#include "Tools/ServiceChannel/ServiceProtocolRequester.h"

namespace servicetest {

using CryptoPP::SecByteBlock;

struct KeyPair {
    SecByteBlock privateKey;
    SecByteBlock publicKey;
};

// The buffers are sized from the shared group before GenerateKeyPair fills them: 20 bytes for the
// private key, 128 for the public one.
inline KeyPair NewKeyPair() {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::DH& dh = GetDiffieHellman();
    KeyPair pair{SecByteBlock(dh.PrivateKeyLength()), SecByteBlock(dh.PublicKeyLength())};
    dh.GenerateKeyPair(random, pair.privateKey, pair.publicKey);
    return pair;
}

// Returns a marker instead of an empty text when nothing was thrown, so a missing error shows up
// plainly in a failed comparison. Exceptions not derived from std::exception pass through.
inline std::string ErrorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class ServiceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel test processes apart. The folder is removed
        // before use as well, since a crashed run with the same id may have left keys behind, and
        // existing key files are not overwritten.
        folder = std::filesystem::temp_directory_path() /
                 ("svc." + std::to_string(getpid()) + "." +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        KServiceProvisioning::MakeModuleKeys(folder.string(), kSerial, ModuleFolder());
        // The two halves come from different places: the private key exists in the module's
        // folder, the public one is read from the host's. Tests thus hold the pair that the two
        // roles really load.
        providerKeys = {KServiceKeyFile::ReadPrivateKey(ModulePath("service-provider.key")),
                        KServiceKeyFile::ReadPublicKey(Path(ModulePublic()))};
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // In the host's configuration folder, and in the module's.
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string ModuleFolder() const { return (folder / "module").string(); }
    std::string ModulePath(const std::string& name) const { return ModuleFolder() + "/" + name; }
    // With the serial 1234 this gives service-provider-1234.pub.
    static std::string ModulePublic() { return std::string("service-provider-") + kSerial + ".pub"; }
    void WriteKey(const std::string& name, const SecByteBlock& key) const {
        KServiceKeyFile::Write(Path(name), key);
    }

    KServiceClock Clock() {
        // Captures the fixture, not the value, so a later change of now is seen by objects that
        // already exist.
        return [this] { return now; };
    }
    std::unique_ptr<ServiceProtocolRequester> NewRequester(uint32_t command = 1000) {
        auto r = std::make_unique<ServiceProtocolRequester>(
            KServiceKeyFiles::Requester(folder.string(), kSerial), Clock());
        r->SetCommand(command);
        return r;
    }
    std::unique_ptr<ServiceProtocolProvider> NewProvider() {
        auto p = std::make_unique<ServiceProtocolProvider>(
            KServiceKeyFiles::Provider(ModuleFolder()), Clock());
        // Done here so that every provider a test gets has its group ready before the first
        // datagram.
        p->Initialize();
        return p;
    }

    // One datagram each way until the requester has nothing more to say.
    std::vector<SecByteBlock> Exchange(ServiceProtocolRequester& r, ServiceProtocolProvider& p) {
        std::vector<SecByteBlock> datagrams;
        // The empty input makes an idle requester produce message 1.
        SecByteBlock toProvider = r.ProcessData(SecByteBlock(), module);
        datagrams.push_back(toProvider);
        // A full run takes three rounds and returns seven entries: messages 1 to 6 and the empty
        // closing message. That last one is recorded but not passed to the provider, so a test
        // that needs the provider to see it must send it itself. An error from either end leaves
        // the loop as an exception.
        while (!toProvider.empty()) {
            SecByteBlock toRequester = p.ProcessData(toProvider, host);
            datagrams.push_back(toRequester);
            toProvider = r.ProcessData(toRequester, module);
            datagrams.push_back(toProvider);
        }
        return datagrams;
    }

    static constexpr const char* kSerial = "1234";
    std::filesystem::path folder;
    KeyPair providerKeys;
    uint64_t now = 1000000;
    const KServicePeer host{"10.0.0.1", 14900};
    const KServicePeer module{"10.0.0.7", 14900};
};

}  // namespace servicetest
