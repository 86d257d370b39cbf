// SMS-DELIVER and SMS-STATUS-REPORT PDUs as a modem hands them over (text of
// hexadecimal digits), decoded into the received-message record. Malformed
// PDUs never fail; conversion errors of the text leave as exceptions.

#include <cstring>
#include <exception>

#include "FuzzInput.h"
#include "GsmCodings.h"
#include "gsm/PduCodec.h"

namespace {

// Every text field of the record ends within the field.
void CheckTerminated(const char* field, size_t size) {
    if (memchr(field, '\0', size) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string pdu = input.RestText();
    SmsRecvInfo info;
    try {
        PDU::PduCodec codec(fuzz::TextCoding(mode >> 1), mode & 1);
        codec.Decode(pdu, info);
    } catch (const std::exception&) {
        return 0;
    }
    CheckTerminated(info.text, sizeof info.text);
    CheckTerminated(info.from, sizeof info.from);
    CheckTerminated(info.sc, sizeof info.sc);
    CheckTerminated(info.date, sizeof info.date);
    CheckTerminated(info.scDate, sizeof info.scDate);
    if (info.size < 0 || static_cast<size_t>(info.size) >= sizeof info.text) abort();
    // In ISO-8859-1 with 8-bit data as hexadecimal, a text from 7-bit or
    // 8-bit data has no NUL inside (UCS-2 data may carry U+0000): its size is
    // its length.
    if (mode == 1 && info.coding != 16 && static_cast<size_t>(info.size) != strlen(info.text))
        abort();
    return 0;
}
