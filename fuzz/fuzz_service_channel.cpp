// The datagrams of the service channel as the module's provider receives
// them. The first byte says how many genuine messages of a real requester
// (none, message 1, messages 1 and 3) open the exchange, and which of two
// peers each later datagram comes from; the rest is datagrams, each a
// length byte and that many bytes (x2 for the length, so that public
// values fit). Whatever arrives is refused or answered with a datagram of
// the protocol's sizes, and no command runs: the requester's command
// message is never sent, so a command would have to be forged.

#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/osrng.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "FuzzNoFakeStack.h"
#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"
#include "Tools/ServiceChannel/ServiceProtocolProvider.h"
#include "Tools/ServiceChannel/ServiceProtocolRequester.h"
#include "tests/support/KTestEnvironment.h"

using CryptoPP::SecByteBlock;

namespace {

constexpr unsigned kCommand = 1000;
bool commandRan = false;

void Ran(unsigned) { commandRan = true; }

struct KEnds {
    uint64_t now = 1000000;
    std::string folder;
    std::unique_ptr<ServiceProtocolProvider> provider;
    std::unique_ptr<ServiceProtocolRequester> requester;
    KEnds() : folder(rozozi::test::KTestEnvironment::Get().Root() + "/service-keys") {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        KServiceProvisioning::MakeModuleKeys(folder, "1234", folder + "/module");
        const KServiceClock clock = [this] { return now; };
        provider = std::make_unique<ServiceProtocolProvider>(KServiceKeyFiles::Provider(folder + "/module"), clock);
        provider->Initialize();
        provider->RegisterCallback(kCommand, &Ran);
        requester = std::make_unique<ServiceProtocolRequester>(KServiceKeyFiles::Requester(folder, "1234"), clock);
        requester->SetCommand(kCommand);
    }
};

KEnds& Ends() {
    static KEnds ends;
    return ends;
}

const KServicePeer kHost{"192.0.2.1", 14900};
const KServicePeer kOther{"192.0.2.9", 14900};

SecByteBlock Provide(ServiceProtocolProvider& provider, const SecByteBlock& datagram, const KServicePeer& from) {
    SecByteBlock answer;
    try {
        answer = provider.ProcessData(datagram, from);
    } catch (const ServiceProtocolError&) {
        return answer;
    }
    const size_t n = answer.size();
    if (n != 0 && n != ServiceProtocol::kPublicValueLength && n != ServiceProtocol::kSealedLength) abort();
    if (provider.GetState() < 0 || provider.GetState() >= ServiceProtocolProvider::stCount) abort();
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KEnds& ends = Ends();
    // The module keeps each address's budget of first messages across
    // exchanges; each input comes after a quiet spell that gives it back, so
    // that an input plays the same after any other and the genuine opening
    // is never refused for what earlier inputs sent.
    ends.now += ServiceProtocolProvider::kSourceBurst * ServiceProtocolProvider::kSourceRefillMs;
    ends.provider->Reset();
    ends.requester->Reset();
    commandRan = false;
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const int genuine = choice % 3;
    // The genuine opening: message 1, then message 3 from the answer.
    if (genuine > 0) {
        SecByteBlock toProvider = ends.requester->ProcessData(SecByteBlock(), kHost);
        for (int i = 0; i < genuine && !toProvider.empty(); ++i) {
            const SecByteBlock answer = Provide(*ends.provider, toProvider, kHost);
            if (i + 1 < genuine) toProvider = ends.requester->ProcessData(answer, kHost);
        }
    }
    unsigned peers = choice >> 2;
    while (input.Left() > 0) {
        const size_t length = size_t(input.Byte()) * 2;
        const std::vector<uint8_t> bytes = input.Bytes(length);
        const SecByteBlock datagram(bytes.data(), bytes.size());
        Provide(*ends.provider, datagram, (peers & 1) ? kOther : kHost);
        peers = (peers >> 1) | ((peers & 1) << 5);
    }
    if (commandRan) abort();
    return 0;
}
