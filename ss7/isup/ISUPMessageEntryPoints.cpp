#include "ss7/isup/ISUPMessage.h"

// One entry point per message type, each with the layout of its type.

int ISUPMessage::EncodeInitialAddress(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::IAM, tx);
}
int ISUPMessage::EncodeSubsequentAddress(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::SAM, tx);
}
int ISUPMessage::EncodeContinuity(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::COT, tx);
}
int ISUPMessage::EncodeAddressComp(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::ACM, tx);
}
int ISUPMessage::EncodeConnect(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CON, tx);
}
int ISUPMessage::EncodeForwardTransfer(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::FOT, tx);
}
int ISUPMessage::EncodeAnswer(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::ANM, tx);
}
int ISUPMessage::EncodeRelease(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::REL, tx);
}
int ISUPMessage::EncodeSuspend(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::SUS, tx);
}
int ISUPMessage::EncodeResume(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::RES, tx);
}
int ISUPMessage::EncodeReleaseComp(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::RLC, tx);
}
int ISUPMessage::EncodeContinuityCheckReq(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CCR, tx);
}
int ISUPMessage::EncodeResetCircuit(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::RSC, tx);
}
int ISUPMessage::EncodeBlocking(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::BLO, tx);
}
int ISUPMessage::EncodeUnblocking(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::UBL, tx);
}
int ISUPMessage::EncodeBlockingAck(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::BLA, tx);
}
int ISUPMessage::EncodeUnblockingAck(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::UBA, tx);
}
int ISUPMessage::EncodeCircuitGroupReset(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::GRS, tx);
}
int ISUPMessage::EncodeCircuitGroupBlocking(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CGB, tx);
}
int ISUPMessage::EncodeCircuitGroupUnblocking(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CGU, tx);
}
int ISUPMessage::EncodeCircuitGroupBlockingAck(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CGBA, tx);
}
int ISUPMessage::EncodeCircuitGroupUnblockingAck(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CGUA, tx);
}
int ISUPMessage::EncodeFacilityReq(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::FAR, tx);
}
int ISUPMessage::EncodeFacilityAccepted(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::FAA, tx);
}
int ISUPMessage::EncodeFacilityRej(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::FRJ, tx);
}
int ISUPMessage::EncodeCircuitGroupResetAck(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::GRA, tx);
}
int ISUPMessage::EncodeCircuitGroupQuery(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CQM, tx);
}
int ISUPMessage::EncodeCircuitGroupQueryResp(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CQR, tx);
}
int ISUPMessage::EncodeCallProgress(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CPG, tx);
}
int ISUPMessage::EncodeUserToUser(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::USR, tx);
}
int ISUPMessage::EncodeConfusion(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::CFN, tx);
}
int ISUPMessage::EncodeSegmentation(TxProtocolMsg& tx) const {
    return EncodeAs(SS7Message::SGM, tx);
}

bool ISUPMessage::DecodeInitialAddress(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::IAM, rx);
}
bool ISUPMessage::DecodeSubsequentAddress(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::SAM, rx);
}
bool ISUPMessage::DecodeContinuity(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::COT, rx);
}
bool ISUPMessage::DecodeAddressComp(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::ACM, rx);
}
bool ISUPMessage::DecodeConnect(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CON, rx);
}
bool ISUPMessage::DecodeForwardTransfer(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::FOT, rx);
}
bool ISUPMessage::DecodeAnswer(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::ANM, rx);
}
bool ISUPMessage::DecodeRelease(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::REL, rx);
}
bool ISUPMessage::DecodeSuspend(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::SUS, rx);
}
bool ISUPMessage::DecodeResume(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::RES, rx);
}
bool ISUPMessage::DecodeReleaseComp(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::RLC, rx);
}
bool ISUPMessage::DecodeCircuitGroupReset(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::GRS, rx);
}
bool ISUPMessage::DecodeCircuitGroupBlocking(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CGB, rx);
}
bool ISUPMessage::DecodeCircuitGroupUnblocking(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CGU, rx);
}
bool ISUPMessage::DecodeCircuitGroupBlockingAck(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CGBA, rx);
}
bool ISUPMessage::DecodeCircuitGroupUnblockingAck(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CGUA, rx);
}
bool ISUPMessage::DecodeFacilityReq(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::FAR, rx);
}
bool ISUPMessage::DecodeFacilityAccepted(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::FAA, rx);
}
bool ISUPMessage::DecodeFacilityRej(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::FRJ, rx);
}
bool ISUPMessage::DecodeCircuitGroupResetAck(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::GRA, rx);
}
bool ISUPMessage::DecodeCircuitGroupQuery(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CQM, rx);
}
bool ISUPMessage::DecodeCircuitGroupQueryResp(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CQR, rx);
}
bool ISUPMessage::DecodeCallProgress(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CPG, rx);
}
bool ISUPMessage::DecodeUserToUser(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::USR, rx);
}
bool ISUPMessage::DecodeConfusion(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::CFN, rx);
}
bool ISUPMessage::DecodeSegmentation(RxProtocolMsg& rx) {
    return DecodeAs(SS7Message::SGM, rx);
}
