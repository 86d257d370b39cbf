#pragma once
// A field of a parameter record placed in the bits of its content octets:
// the layouts of the indicator parameters are tables of these rows.

#include <cstddef>
#include <cstdint>

#include "ss7/isup/ISUPParameter.h"

template <class T>
struct ISUPBitField {
    uint8_t T::*field;
    uint8_t octet;  // content octet, from 0
    uint8_t shift;  // bit A is 0
    uint8_t width;

    uint8_t Mask() const { return static_cast<uint8_t>((1u << width) - 1); }
};

// Shifts each field into its bits; a field wider than its bits is masked so
// it never spills into its neighbours.
template <class T, size_t N>
void PackBits(const T& record, const ISUPBitField<T> (&fields)[N], uint8_t* out) {
    for (const ISUPBitField<T>& f : fields)
        out[f.octet] = static_cast<uint8_t>(out[f.octet] | (record.*f.field & f.Mask()) << f.shift);
}

// Fields whose octet is not in the content keep their values.
template <class T, size_t N>
void UnpackBits(T& record, const ISUPBitField<T> (&fields)[N], const ISUPContent& content) {
    for (const ISUPBitField<T>& f : fields)
        if (content.Has(f.octet))
            record.*f.field = static_cast<uint8_t>(content[f.octet] >> f.shift & f.Mask());
}
