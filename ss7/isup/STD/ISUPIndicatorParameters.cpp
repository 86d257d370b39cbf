#include "ss7/isup/STD/ISUPIndicatorParameters.h"

#include "ss7/isup/TxProtocolMsg.h"

// Rows: field, content octet, lowest bit (A = 0), width.
using TMR = ISUPTransmissionMediumRequirement;
const ISUPBitField<TMR> TMR::kFields[1] = {{&TMR::value, 0, 0, 8}};

using NCI = ISUPNatureOfConnectionInd;
const ISUPBitField<NCI> NCI::kFields[3] = {
    {&NCI::satellite, 0, 0, 2},
    {&NCI::continuityCheck, 0, 2, 2},
    {&NCI::echoControlDevice, 0, 4, 1},
};

using FCI = ISUPForwardCallInd;
const ISUPBitField<FCI> FCI::kFields[8] = {
    {&FCI::nationalInternational, 0, 0, 1},
    {&FCI::endToEndMethod, 0, 1, 2},
    {&FCI::interworking, 0, 3, 1},
    {&FCI::endToEndInformation, 0, 4, 1},
    {&FCI::isupIndicator, 0, 5, 1},
    {&FCI::isupPreference, 0, 6, 2},
    {&FCI::isdnAccess, 1, 0, 1},
    {&FCI::sccpMethod, 1, 1, 2},
};

using OFCI = ISUPOptionalForwardCallInd;
const ISUPBitField<OFCI> OFCI::kFields[3] = {
    {&OFCI::closedUserGroupCall, 0, 0, 2},
    {&OFCI::simpleSegmentation, 0, 2, 1},
    {&OFCI::connectedLineIdentityRequest, 0, 7, 1},
};

using CPC = ISUPCallingPartyCategory;
const ISUPBitField<CPC> CPC::kFields[1] = {{&CPC::category, 0, 0, 8}};

using CI = ISUPContinuityInd;
const ISUPBitField<CI> CI::kFields[1] = {{&CI::continuity, 0, 0, 1}};

using BCI = ISUPBackwardCallInd;
const ISUPBitField<BCI> BCI::kFields[11] = {
    {&BCI::chargeIndicator, 0, 0, 2},     {&BCI::calledPartyStatus, 0, 2, 2},
    {&BCI::calledPartyCategory, 0, 4, 2}, {&BCI::endToEndMethod, 0, 6, 2},
    {&BCI::interworking, 1, 0, 1},        {&BCI::endToEndInformation, 1, 1, 1},
    {&BCI::isupIndicator, 1, 2, 1},       {&BCI::holding, 1, 3, 1},
    {&BCI::isdnAccess, 1, 4, 1},          {&BCI::echoControlDevice, 1, 5, 1},
    {&BCI::sccpMethod, 1, 6, 2},
};

using RI = ISUPRedirectionInf;
const ISUPBitField<RI> RI::kFields[4] = {
    {&RI::redirectingIndicator, 0, 0, 3},
    {&RI::originalRedirectionReason, 0, 4, 4},
    {&RI::redirectionCounter, 1, 0, 3},
    {&RI::redirectingReason, 1, 4, 4},
};

using CGSMT = ISUPCircuitGroupSupervisionMsgTypeInd;
const ISUPBitField<CGSMT> CGSMT::kFields[1] = {{&CGSMT::typeIndicator, 0, 0, 2}};

using FI = ISUPFacilityInd;
const ISUPBitField<FI> FI::kFields[1] = {{&FI::facility, 0, 0, 8}};

using SRI = ISUPSuspendResumeInd;
const ISUPBitField<SRI> SRI::kFields[1] = {{&SRI::suspendResume, 0, 0, 1}};

using EI = ISUPEventInf;
const ISUPBitField<EI> EI::kFields[2] = {
    {&EI::eventIndicator, 0, 0, 7},
    {&EI::presentationRestricted, 0, 7, 1},
};

using ACL = ISUPAutomaticCongestionLevel;
const ISUPBitField<ACL> ACL::kFields[1] = {{&ACL::level, 0, 0, 8}};

using OBCI = ISUPOptionalBackwardCallInd;
const ISUPBitField<OBCI> OBCI::kFields[4] = {
    {&OBCI::inbandInformation, 0, 0, 1},
    {&OBCI::callDiversionMayOccur, 0, 1, 1},
    {&OBCI::simpleSegmentation, 0, 2, 1},
    {&OBCI::mlppUser, 0, 3, 1},
};

using CUG = ISUPClosedUserGroupInterlockCode;
const ISUPBitField<CUG> CUG::kFields[4] = {
    {&CUG::niDigit1, 0, 4, 4},
    {&CUG::niDigit2, 0, 0, 4},
    {&CUG::niDigit3, 1, 4, 4},
    {&CUG::niDigit4, 1, 0, 4},
};

void CUG::EncodeContent(TxProtocolMsg& tx) const {
    uint8_t out[kSize] = {};
    PackBits(*this, kFields, out);
    out[2] = static_cast<uint8_t>(binaryCode >> 8);
    out[3] = static_cast<uint8_t>(binaryCode & 0xFF);
    tx.Append(out);
}

bool CUG::DecodeContent(const ISUPContent& content) {
    UnpackBits(*this, kFields, content);
    if (content.Has(3))
        binaryCode = static_cast<uint16_t>(content[2] << 8 | content[3]);
    return true;
}

using UUI = ISUPUserToUserInd;
const ISUPBitField<UUI> UUI::kFields[4] = {
    {&UUI::type, 0, 0, 1},
    {&UUI::service1, 0, 1, 2},
    {&UUI::service2, 0, 3, 2},
    {&UUI::service3, 0, 5, 2},
};

void UUI::EncodeContent(TxProtocolMsg& tx) const {
    uint8_t octet = 0;
    PackBits(*this, kFields, &octet);
    if (type == 1)
        octet = static_cast<uint8_t>(octet | (networkDiscard & 1) << 7);
    tx.Append(octet);
}

bool UUI::DecodeContent(const ISUPContent& content) {
    UnpackBits(*this, kFields, content);
    if (content.Has(0) && type == 1)
        networkDiscard = content[0] >> 7;
    return true;
}
