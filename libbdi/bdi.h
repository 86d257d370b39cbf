#pragma once
// The functions of the identification data library, bound by name by the
// programs that load it. The bdi2 functions take the interface kind first;
// the bdi functions read kind KVPD_PCI9030 images. An unknown kind raises
// KBaseException from the bdi2 functions.

#include "libbdi/KVpd.h"

#define BDI_EXPORT extern "C" __attribute__((visibility("default")))

BDI_EXPORT int bdi2GetVer(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetBoardType(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetBoardSubType(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetBoardVersion(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetSerial(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetYear(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetChannelCount(KVPD_Device_Type type, void* image, unsigned char slot);
BDI_EXPORT int bdi2GetLinkCount(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetResources(KVPD_Device_Type type, void* image);
BDI_EXPORT int bdi2GetCheck(KVPD_Device_Type type, void* image);
BDI_EXPORT void bdi2MaskResources(KVPD_Device_Type type, void* image, unsigned char* resources,
                                  unsigned char* channelCounts);
BDI_EXPORT int bdi2GetInternalSize(KVPD_Device_Type type);
BDI_EXPORT int bdi2GetDiffExtraSize(KVPD_Device_Type type);

BDI_EXPORT int bdiGetVer(void* image);
BDI_EXPORT int bdiGetBoardType(void* image);
BDI_EXPORT int bdiGetBoardSubType(void* image);
BDI_EXPORT int bdiGetBoardVersion(void* image);
BDI_EXPORT int bdiGetSerial(void* image);
BDI_EXPORT int bdiGetYear(void* image);
BDI_EXPORT int bdiGetChannelCount(void* image, unsigned char slot);
BDI_EXPORT int bdiGetLinkCount(void* image);
BDI_EXPORT int bdiGetResources(void* image);
BDI_EXPORT int bdiGetCheck(void* image);
BDI_EXPORT void bdiMaskResources(void* image, unsigned char* resources,
                                 unsigned char* channelCounts);
