#pragma once
// A bearer timeslot of a common-channel signalling that the application
// runs itself: the library only switches its audio path on.

#include "VX9/Channels/KBasicChannel.h"

class KOpenCCSChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KOpenCCSChannel(KChannelGroup* group) : KBasicChannel(group, ksigOpenCCS, "E1") {}

    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    void StartUp() override;
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    int32_t Flash() override { Refuse("Flash"); }
    int EnableCallProgress(bool) override { Refuse("EnableCallProgress"); }
};
