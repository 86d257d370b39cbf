#pragma once
// An IAM of a circuit as the SS7 server builds it for a call: the four fixed
// parameters and the called number.

#include <memory>
#include <string>

#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

namespace ss7test {

// continuityCheck: the nature-of-connection field (0 none, 1 required on
// this circuit).
inline std::unique_ptr<ISUPMessage> CallIam(ISUPCircuit& circuit, const std::string& called,
                                            uint8_t continuityCheck = 0) {
    auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, circuit);
    auto connection = std::make_unique<ISUPNatureOfConnectionInd>();
    connection->continuityCheck = continuityCheck;
    iam->AddParameter(std::move(connection));
    iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
    auto category = std::make_unique<ISUPCallingPartyCategory>();
    category->category = 10;
    iam->AddParameter(std::move(category));
    iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    auto number = std::make_unique<ISUPCalledPartyNumber>();
    number->natureOfAddress = 3;
    number->digits = called;
    iam->AddParameter(std::move(number));
    return iam;
}

}  // namespace ss7test
