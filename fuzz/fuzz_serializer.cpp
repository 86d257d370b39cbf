// Received serialised objects: fixed fields, texts and byte blocks read from
// the bytes of one frame, and the log server's reload message. A record that
// was read writes bytes that read back into a record writing the same bytes.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "FuzzInput.h"
#include "FuzzRecords.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"

using namespace rozozi;

namespace {

// Whether the object, written out, reads back into a record that writes the
// same bytes again.
void CheckRoundTrip(KSerializable& object, uint8_t kind) {
    KBufferHolder written;
    written.Build(object);
    std::unique_ptr<KSerializable> again = fuzz::MakeRecord(kind);
    KBufferSerializer::Deserialize(*again, written);
    KBufferHolder rewritten;
    rewritten.Build(*again);
    if (rewritten.GetSize() != written.GetSize() ||
        (written.GetSize() > 0 &&
         memcmp(rewritten.GetData(), written.GetData(), written.GetSize()) != 0))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const std::vector<uint8_t> body = input.Rest();
    std::unique_ptr<KSerializable> object = fuzz::MakeRecord(kind);
    KBufferDeserializer reader(body.data(), body.size());
    try {
        object->Serialize(reader);
    } catch (const std::exception&) {
        return 0;  // refused: the bytes do not hold the record
    }
    CheckRoundTrip(*object, kind);
    return 0;
}
