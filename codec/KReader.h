#pragma once
// The byte source of the file coders: the caller decides where encoded audio
// comes from (a wave file's data chunk, a storage file, memory).

namespace rozozi {

class KReader {
public:
    // Copies up to size bytes into data; returns how many, 0 at the end.
    virtual unsigned Read(void* data, unsigned size) = 0;
    virtual ~KReader() = default;
};

// Asks the reader until size bytes arrived or it has no more; returns the
// bytes that arrived. A block of a file is usable only when it came whole.
unsigned ReadFully(KReader& reader, void* data, unsigned size);

}  // namespace rozozi
