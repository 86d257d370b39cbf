#include "board/Core/SystemInfo.h"

#include "board/Core/PravikEnv.h"

SystemInfo& SystemInfo::Ref() {
    // Never destroyed: what runs during the process's exit still asks it.
    static SystemInfo& info = *new SystemInfo;
    return info;
}

uint32_t GetBoardNumber() {
    SystemInfo& info = SystemInfo::Ref();
    if (info.ReplacedBoardNumber != 0)
        return info.ReplacedBoardNumber;
    if (info.MacBoardNumber == 0)
        PravikEnv::ReadBoardIdentity();
    return info.MacBoardNumber;
}

uint32_t GetLinkCount() {
    return SystemInfo::Ref().LinkCount;
}
