#pragma once
// A stdio file as the byte reader and writer of the block coders.

#include <cstdio>

#include "codec/KReader.h"
#include "codec/KWriter.h"

class KFileStream : public rozozi::KReader, public rozozi::KWriter {
public:
    explicit KFileStream(FILE* file) : file(file) {}
    unsigned Read(void* data, unsigned size) override {
        return static_cast<unsigned>(std::fread(data, 1, size, file));
    }
    bool Write(const void* data, unsigned size) override {
        return std::fwrite(data, 1, size, file) == size;
    }

private:
    FILE* file;
};
