#include "KIsdn/System/IsdnBuffer.h"

#include <cstdlib>
#include <cstring>

#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMsgs.h"

uint8_t* IsdnBuf_allocLarge() {
    auto* buffer = static_cast<uint8_t*>(malloc(kIsdnLargeBufSize));
    if (!buffer) {
        IsdnLog_general().Error("allocLargeBuf() failed");
        IsdnLog_general().Notice("Failed to allocate buffer!!");
    }
    return buffer;
}

void IsdnBuf_free(uint8_t* buffer) {
    free(buffer);
}

LapdServerMsg::~LapdServerMsg() {
    if (freeBuffer)
        IsdnBuf_free(data);
}

size_t IsdnStr_copy(char* destination, const char* source, size_t n) {
    size_t copied = 0;
    while (copied < n && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
    return copied;
}

uint16_t IsdnStr_length(const char* text) {
    return static_cast<uint16_t>(strlen(text));
}
