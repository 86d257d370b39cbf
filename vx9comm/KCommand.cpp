#include "vx9comm/KCommand.h"

#include "vx9comm/KProtocol.h"

namespace vx9comm {

namespace {

// The commands whose parameters are a binary block.
constexpr KFixedSizeRow kCommandBlocks[] = {
    {8, "CM_CAS_CHANGE_LINE_STT", 1},
    {9, "CM_CAS_SEND_MFC", 1},
    {11, "CM_CAS_SET_MFC_DETECT_MODE", 1},
    {15, "CM_USER_INFORMATION", 40},
    {23, "CM_SEND_SIP_DATA", 252},
    {30, "CM_ISDN_SEND_SUBADDRESSES", 64},
    {43, "CM_USER_INFORMATION_EX", 264},
    {96, "CM_MIXER", 12},
    {115, "CM_MIXER_CTBUS", 12},
    {125, "CM_ADD_TO_CONF", 1},
    {128, "CM_SET_LINE_CONDITION", 1},
    {129, "CM_SEND_LINE_CONDITION", 1},
    {130, "CM_SET_CALLER_CATEGORY", 1},
    {144, "CM_SEND_TO_CTBUS", 12},
    {145, "CM_RECV_FROM_CTBUS", 12},
    {209, "CM_SEND_DTMF", 1},
    {210, "CM_STOP_AUDIO", 1},
};

}  // namespace

unsigned int KCommand::GetFixedSize(unsigned int code, int size) {
    if (code == kacRawCommand || code == kacSs7CustomMessage || code == kacSs7ReceivedMessage)
        return size > 0 ? unsigned(size) : 0;
    return FixedSizeOf(kCommandBlocks, code);
}

}  // namespace vx9comm
