#pragma once
// The key-agreement group of the service channel: the 1024-bit MODP group
// with a 160-bit prime-order subgroup of RFC 5114, section 2.1.

#include <cryptopp/dh.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

// The process's one domain over the group, built and validated on first use;
// raises std::runtime_error when the group does not validate.
CryptoPP::DH& GetDiffieHellman();

// RFC 5114 2.1 parameters.
const CryptoPP::Integer& ServiceGroupPrime();
const CryptoPP::Integer& ServiceGroupGenerator();
const CryptoPP::Integer& ServiceGroupOrder();

// True when bytes encode an element of the prime-order subgroup other than
// the identity: 1 < y < p-1 and y^q = 1 (mod p).
bool IsServiceGroupElement(const CryptoPP::byte* bytes, size_t length);

// True when bytes encode an exponent 1 <= x <= q-1.
bool IsServicePrivateKey(const CryptoPP::byte* bytes, size_t length);
