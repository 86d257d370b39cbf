#pragma once
// The byte sink of the file coders: the caller decides where encoded audio
// goes (a wave file's data chunk, a storage file, memory).

namespace rozozi {

class KWriter {
public:
    // Takes size bytes; false when they could not be stored.
    virtual bool Write(const void* data, unsigned size) = 0;
    virtual ~KWriter() = default;
};

}  // namespace rozozi
