// The envelopes of the comm channels as a peer sends them, and their
// payloads: the envelope protocol's hello, the text of a failed request and
// the plain values of an answer. An envelope is refused or read within its
// bytes, an envelope and each payload record that was read write bytes that
// read back the same, and the trace texts of an envelope are made from any
// header the peer sent.

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KEnvelope.h"

namespace {

const auto kEnvelope = fuzz::Makers<comm::KEnvelope>()[0];
// The records a payload is read into.
const auto kPayloads = fuzz::Makers<comm::KHelloMsg, rozozi::kstring, rozozi::KPlainData<uint32_t>,
                                    rozozi::KPlainData<int32_t>>();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool transmit = input.Byte() & 1;
    std::unique_ptr<rozozi::KSerializable> record = fuzz::RoundTrip(kEnvelope, input.Rest());
    if (!record) return 0;
    const auto& envelope = static_cast<const comm::KEnvelope&>(*record);
    if (std::strlen(envelope.GetDescription()) == 0) abort();
    comm::KCommChannel::Verbose(transmit, envelope);
    const std::vector<uint8_t> payload(envelope.payload.GetData(),
                                       envelope.payload.GetData() + envelope.payload.GetSize());
    for (const auto& make : kPayloads) fuzz::RoundTrip(make, payload);
    return 0;
}
