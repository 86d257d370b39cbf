#pragma once
// The readers of VPD images behind the bdi2 functions: each call parses the
// caller's image under one lock and keeps nothing afterwards. The
// identification data library and the watchdog library hold one each.

#include <mutex>

#include "libbdi/KVpd.h"

class KBdiReader {
public:
    int GetVer(unsigned int type, void* image);
    int GetBoardType(unsigned int type, void* image);
    int GetBoardSubType(unsigned int type, void* image);
    int GetBoardVersion(unsigned int type, void* image);
    int GetSerial(unsigned int type, void* image);
    int GetYear(unsigned int type, void* image);
    int GetChannelCount(unsigned int type, void* image, unsigned char slot);
    int GetLinkCount(unsigned int type, void* image);
    int GetResources(unsigned int type, void* image);
    int GetCheck(unsigned int type, void* image);
    void MaskResources(unsigned int type, void* image, unsigned char* resources,
                       unsigned char* channelCounts);
    int GetInternalSize(unsigned int type);
    int GetDiffExtraSize(unsigned int type);

private:
    // Builds a parser for the kind, loads the image and hands it to answer,
    // all under the lock; an unknown kind raises the parser's exception.
    template <typename Answer>
    auto Read(unsigned int type, void* image, Answer answer);

    std::recursive_mutex lock;
};
