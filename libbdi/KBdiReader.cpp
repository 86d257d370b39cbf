#include "libbdi/KBdiReader.h"

template <typename Answer>
auto KBdiReader::Read(unsigned int type, void* image, Answer answer) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    KVpd vpd(static_cast<KVPD_Device_Type>(type), nullptr);
    if (image)
        vpd.LoadFromBuffer(static_cast<unsigned char*>(image));
    return answer(vpd);
}

int KBdiReader::GetVer(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.vpdVersion); });
}

int KBdiReader::GetBoardType(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.boardType); });
}

int KBdiReader::GetBoardSubType(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.boardSubType); });
}

int KBdiReader::GetBoardVersion(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.boardVersion); });
}

int KBdiReader::GetSerial(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.serialNumber); });
}

int KBdiReader::GetYear(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.year); });
}

int KBdiReader::GetChannelCount(unsigned int type, void* image, unsigned char slot) {
    return Read(type, image, [slot](KVpd& v) { return int(v.GetChannelCount(slot)); });
}

int KBdiReader::GetLinkCount(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) {
        int links = 0;
        for (unsigned char slot = 0; slot < 8; ++slot)
            links += v.GetChannelCount(slot) != 0;
        return links;
    });
}

int KBdiReader::GetResources(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return v.GetResources(); });
}

int KBdiReader::GetCheck(unsigned int type, void* image) {
    return Read(type, image, [](KVpd& v) { return int(v.GetCheckSum() == v.GetCheckSumEeprom()); });
}

void KBdiReader::MaskResources(unsigned int type, void* image, unsigned char* resources,
                               unsigned char* channelCounts) {
    Read(type, image, [&](KVpd& v) {
        v.SetResInfo(resources, channelCounts);
        v.UpdateBuffer(image);
        return 0;
    });
}

int KBdiReader::GetInternalSize(unsigned int type) {
    return Read(type, nullptr, [](KVpd& v) { return v.GetEepromSize(); });
}

int KBdiReader::GetDiffExtraSize(unsigned int type) {
    return Read(type, nullptr, [](KVpd& v) { return v.GetDiffEepromSize(); });
}
