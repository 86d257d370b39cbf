#pragma once
// The value of one key of a make-call's parameters: empty when the key is
// absent or there are no parameters.

#include "ROzozi/kstring.h"

class KMakeCallParams;

rozozi::kstring MakeCallValue(const KMakeCallParams* params, const char* key);
