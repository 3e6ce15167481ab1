#pragma once
// Password hashing through the Windows crypto API (CNG): PBKDF2-HMAC-SHA256,
// random salts and a comparison whose time does not depend on where two
// hashes first differ. Failures of the crypto provider raise Exception.
#include <string>

#include "vcl/System.h"

// Raw bytes: salts and derived keys.
using ByteString = std::string;

const size_t PasswordSaltBytes = 16;
const size_t PasswordHashBytes = 32;  // one SHA-256 block of output

// count bytes from the system's preferred random number generator.
ByteString RandomBytes(size_t count);

// PBKDF2 with HMAC-SHA256 as its pseudo-random function.
ByteString DerivePasswordHash(const AnsiString& password, const ByteString& salt, unsigned iterations,
                              size_t length = PasswordHashBytes);

// Equal lengths and bytes; every byte is looked at whatever the first difference.
bool EqualInConstantTime(const ByteString& a, const ByteString& b);
