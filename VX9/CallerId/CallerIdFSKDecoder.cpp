#include "VX9/CallerId/CallerIdFSKDecoder.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "VX9/vx9api.h"

namespace {
const char* Absence(unsigned char value) {
    return value == 'P' || value == 'p' ? CallerIdFSKDecoder::Private
                                        : CallerIdFSKDecoder::NotAvailable;
}
}  // namespace

void CallerIdFSKDecoder::reset() {
    state = kWaitType;
    number.clear();
    name.clear();
    dateTime.clear();
    message.flush();
    message.resize(MessageCapacity);
}

bool CallerIdFSKDecoder::receive(unsigned char byte) {
    switch (state) {
        case kWaitType:
            if (byte == SdmfType || byte == MdmfType) {
                multipleData = byte == MdmfType;
                sum = byte;
                state = kWaitLength;
            }
            return false;
        case kWaitLength:
            if ((multipleData && byte == 0) || (!multipleData && byte <= 8)) {
                state = kWaitType;
                return false;
            }
            length = byte;
            sum = static_cast<uint8_t>(sum + byte);
            message.resize(MessageCapacity);
            state = kData;
            return false;
        case kData:
            message << byte;
            sum = static_cast<uint8_t>(sum + byte);
            if (message.count() == length)
                state = kWaitChecksum;
            else if (message.count() >= message.capacity())
                state = kWaitType;  // longer than we keep: dropped
            return false;
        case kWaitChecksum:
            state = kWaitType;
            sum = static_cast<uint8_t>(sum + byte);
            if (sum != 0) {
                onFail(rozozi::fstring("Checksum error (accum. 0x%02x)", sum).c_str());
                CallerIdFSKDecoder::reset();
                return false;
            }
            try {
                if (decode()) {
                    state = kHeld;
                    return true;
                }
            } catch (const rozozi::KException& error) {
                onFail(error.what());
            }
            return false;
        case kHeld:
            return true;
    }
    return false;
}

rozozi::kstring CallerIdFSKDecoder::Value(unsigned n) const {
    rozozi::kstring text;
    for (unsigned i = 0; i < n; ++i)
        text.push_back(static_cast<char>(message[2 + i]));
    return text;
}

bool CallerIdFSKDecoder::decode() {
    message.rewind();
    if (!multipleData) {
        rozozi::kstring date, digits;
        for (unsigned i = 0; i < message.count(); ++i)
            (i < 8 ? date : digits).push_back(static_cast<char>(message.at(i)));
        dateTime = date;
        // GR-30: a number of one 'P' or 'O' says why there is none, as the
        // MDMF absence parameter does.
        const bool absent = digits.size() == 1 && strchr("PpOo", digits[0]) != nullptr;
        number = absent ? rozozi::kstring(Absence(digits[0])) : digits;
        onSuccess();
        return !number.empty();
    }
    rozozi::kstring foundNumber = number, foundName = name, foundDate = dateTime;
    decodeMultiple(foundNumber, foundName, foundDate);
    number = foundNumber;
    name = foundName;
    dateTime = foundDate;
    onSuccess();
    return !number.empty();
}

// A parameter of a type we do not take (the call type, a redirection, a
// network's own) is stepped over by its length; a parameter running past
// the bytes received raises the buffer's refusal.
void CallerIdFSKDecoder::decodeMultiple(rozozi::kstring& foundNumber, rozozi::kstring& foundName,
                                        rozozi::kstring& foundDate) {
    bool numberSet = false;
    unsigned remaining = message.count();
    while (remaining > 0) {
        const unsigned char type = message[0];
        const unsigned valueLength = message[1];
        switch (type) {
            case kDateTime:
                foundDate = Value(valueLength);
                break;
            case kCallingNumber:
                foundNumber = Value(valueLength);
                numberSet = true;
                break;
            case kCalledNumber:
                if (!numberSet)
                    foundNumber = Value(valueLength);
                numberSet = true;
                break;
            case kNumberAbsent:
                foundNumber = Absence(message[2]);
                numberSet = true;
                break;
            case kName:
                foundName = Value(valueLength);
                break;
            case kNameAbsent:
                foundName = Absence(message[2]);
                break;
            default:
                break;
        }
        message += valueLength + 2;
        remaining -= valueLength + 2;
    }
}

int CallerIdFSKDecoder::getCallerId(unsigned& category, rozozi::kstring& numberOut,
                                    rozozi::kstring& nameOut) const {
    if (number.empty())
        return ksFail;
    category = 1;
    numberOut = number;
    nameOut = name;
    return ksSuccess;
}

int CallerIdFSKDecoder::getCallerIdDateTime(rozozi::kstring& text) const {
    if (number.empty())
        return ksFail;
    text = dateTime;
    return ksSuccess;
}
