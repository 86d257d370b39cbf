// links: vx9_isup_procedures vx9_isup
#include <benchmark/benchmark.h>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

// An IAM as the SS7 server builds it for a call: the four fixed parameters,
// called and calling numbers, the end of optional parameters.
std::unique_ptr<ISUPMessage> CallIam(ISUPCircuit& circuit) {
    auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, circuit);
    // Each parameter is moved into the message, so its fields have to be set before AddParameter;
    // afterwards the local pointer is empty.
    auto nci = std::make_unique<ISUPNatureOfConnectionInd>();
    nci->echoControlDevice = 1;
    iam->AddParameter(std::move(nci));
    iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
    auto category = std::make_unique<ISUPCallingPartyCategory>();
    category->category = 10;
    iam->AddParameter(std::move(category));
    iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    called->natureOfAddress = 3;
    // Digits are packed two to an octet: these 12 fill 6 octets, while the 13 of the calling
    // number below need 7 with a filler, so both the even and the odd case are exercised.
    called->digits = "551132221234";
    iam->AddParameter(std::move(called));
    auto calling = std::make_unique<ISUPCallingPartyNumber>();
    calling->natureOfAddress = 3;
    calling->screening = 3;
    calling->digits = "5511987654321";
    iam->AddParameter(std::move(calling));
    // Has to come last, because it marks where the list of optional parameters ends.
    iam->AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    return iam;
}

ISUPCircuit& Circuit() {
    // Built on first use and kept until the program ends, so it outlives the messages created on
    // it.
    static ISUPCircuit circuit(1, 0x21,
                               {ISUPPointCode::FromValue(100), ISUPPointCode::FromValue(200), 0});
    return circuit;
}

void EncodeIam(benchmark::State& state) {
    // Message and buffer are made once outside the loop, so building the parameters is not part of
    // the time.
    auto iam = CallIam(Circuit());
    TxProtocolMsg tx;
    for (auto _ : state)
        benchmark::DoNotOptimize(iam->EncodeInitialAddress(tx));
}
BENCHMARK(EncodeIam);

void DecodeIam(benchmark::State& state) {
    auto iam = CallIam(Circuit());
    TxProtocolMsg tx;
    // Encoded once, untimed, to supply the label and bytes that every iteration decodes.
    iam->Encode(tx);
    for (auto _ : state) {
        RxProtocolMsg rx(tx.Label(), tx.Sif());
        // A fresh reader and an empty message are made for each pass, so the time includes
        // constructing and destroying them.
        ISUPMessage received(SS7Message::IAM, Circuit());
        benchmark::DoNotOptimize(received.DecodeInitialAddress(rx));
    }
}
BENCHMARK(DecodeIam);

}  // namespace

BENCHMARK_MAIN();
