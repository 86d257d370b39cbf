// The bytes of FSK caller-ID messages as the line's demodulator hands them
// over, one at a time. A message is framed, checked and decoded within the
// bytes the decoder keeps; a held caller has a number and every text it
// gives fits a message, and the decoder takes the next message after a
// reset.

#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"

namespace {

class KDecoder : public CallerIdFSKDecoder {
protected:
    void onSuccess() override {}
    void onFail(const char* text) override {
        if (text == nullptr || std::strlen(text) == 0) abort();
    }
};

void CheckHeld(const KDecoder& decoder) {
    unsigned category = 0;
    rozozi::kstring number, name, dateTime;
    if (decoder.getCallerId(category, number, name) != 0 || number.empty()) abort();
    if (decoder.getCallerIdDateTime(dateTime) != 0) abort();
    const size_t most = CallerIdFSKDecoder::MessageCapacity;
    if (number.size() > most || name.size() > most || dateTime.size() > most) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KDecoder decoder;
    for (size_t i = 0; i < size; ++i) {
        if (!decoder.receive(data[i])) continue;
        if (decoder.GetState() != CallerIdFSKDecoder::kHeld || !decoder.isCallerIdentified()) abort();
        CheckHeld(decoder);
        decoder.reset();
        if (decoder.GetState() != CallerIdFSKDecoder::kWaitType) abort();
    }
    return 0;
}
