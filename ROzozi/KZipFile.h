#pragma once
// Compresses one file into a gzip file and removes the uncompressed file once
// the compressed copy is complete.

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace rozozi::zip {

// Owner tags of the two error types.
struct input_error {};
struct output_error {};

using KInputError = KTemplateException<input_error>;
using KOutputError = KTemplateException<output_error>;

namespace detail {

enum CompressMethod { cmDefault = 0, cmFiltered = 1, cmHuffmanOnly = 2, cmRunLength = 3 };

const char* CompressMethodName(CompressMethod method);

// The gzip open mode: "wb", the level digit (at most 9), the strategy letter.
kstring OpenMode(unsigned level, CompressMethod method);

void CompressFile(const kstring& input, const kstring& output, unsigned level,
                  CompressMethod method);

}  // namespace detail

// Writes input + ".gz" (made unique when that name exists) at level 6.
void ZipFile(const kstring& input);
void ZipFile(const kstring& input, const kstring& output);

// Compresses the regular file name of the folder into a free name
// name + ".gz" beside it, with the original's permission bits, never
// through a link; removes the original once the copy is complete and
// returns the compressed file's name. Run as root, the copy keeps the
// original's owner and group too. shown names the input in errors.
kstring ZipFileAt(int folder, const kstring& name, const kstring& shown);

}  // namespace rozozi::zip
