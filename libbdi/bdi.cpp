// Exported functions of libbdi. The parser's exception for an unknown
// interface kind is let through to the caller on purpose: the loaders catch
// it and report the board they could not identify.
#include "libbdi/bdi.h"

#include "libbdi/KBdiReader.h"

namespace {
// The load and unload hooks own the reader. A plain pointer has no static
// destructor of its own, so the reader is deleted exactly once, by the unload
// hook, whatever order the runtime runs the library's finalisers in.
KBdiReader* gReader = nullptr;

KBdiReader& Reader() {
    // A caller that runs before the load hook (another library's
    // constructor) still finds the readers.
    if (!gReader)
        gReader = new KBdiReader();
    return *gReader;
}
}  // namespace

__attribute__((constructor)) static void bdi_init() {
    Reader();
}
__attribute__((destructor)) static void bdi_fini() {
    delete gReader;
    gReader = nullptr;
}

int bdi2GetVer(KVPD_Device_Type t, void* i) {
    return Reader().GetVer(t, i);
}
int bdi2GetBoardType(KVPD_Device_Type t, void* i) {
    return Reader().GetBoardType(t, i);
}
int bdi2GetBoardSubType(KVPD_Device_Type t, void* i) {
    return Reader().GetBoardSubType(t, i);
}
int bdi2GetBoardVersion(KVPD_Device_Type t, void* i) {
    return Reader().GetBoardVersion(t, i);
}
int bdi2GetSerial(KVPD_Device_Type t, void* i) {
    return Reader().GetSerial(t, i);
}
int bdi2GetYear(KVPD_Device_Type t, void* i) {
    return Reader().GetYear(t, i);
}
int bdi2GetChannelCount(KVPD_Device_Type t, void* i, unsigned char slot) {
    return Reader().GetChannelCount(t, i, slot);
}
int bdi2GetLinkCount(KVPD_Device_Type t, void* i) {
    return Reader().GetLinkCount(t, i);
}
int bdi2GetResources(KVPD_Device_Type t, void* i) {
    return Reader().GetResources(t, i);
}
int bdi2GetCheck(KVPD_Device_Type t, void* i) {
    return Reader().GetCheck(t, i);
}
void bdi2MaskResources(KVPD_Device_Type t, void* i, unsigned char* resources,
                       unsigned char* channelCounts) {
    Reader().MaskResources(t, i, resources, channelCounts);
}
int bdi2GetInternalSize(KVPD_Device_Type t) {
    return Reader().GetInternalSize(t);
}
int bdi2GetDiffExtraSize(KVPD_Device_Type t) {
    return Reader().GetDiffExtraSize(t);
}

int bdiGetVer(void* i) {
    return bdi2GetVer(KVPD_PCI9030, i);
}
int bdiGetBoardType(void* i) {
    return bdi2GetBoardType(KVPD_PCI9030, i);
}
int bdiGetBoardSubType(void* i) {
    return bdi2GetBoardSubType(KVPD_PCI9030, i);
}
int bdiGetBoardVersion(void* i) {
    return bdi2GetBoardVersion(KVPD_PCI9030, i);
}
int bdiGetSerial(void* i) {
    return bdi2GetSerial(KVPD_PCI9030, i);
}
int bdiGetYear(void* i) {
    return bdi2GetYear(KVPD_PCI9030, i);
}
int bdiGetChannelCount(void* i, unsigned char slot) {
    return bdi2GetChannelCount(KVPD_PCI9030, i, slot);
}
int bdiGetLinkCount(void* i) {
    return bdi2GetLinkCount(KVPD_PCI9030, i);
}
int bdiGetResources(void* i) {
    return bdi2GetResources(KVPD_PCI9030, i);
}
int bdiGetCheck(void* i) {
    return bdi2GetCheck(KVPD_PCI9030, i);
}
void bdiMaskResources(void* i, unsigned char* resources, unsigned char* channelCounts) {
    bdi2MaskResources(KVPD_PCI9030, i, resources, channelCounts);
}
