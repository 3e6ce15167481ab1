/*
 * Wraps the Windows CNG calls that produce salts and password hashes, and compares the results.
 * Each CNG call that can fail here goes through Check, which turns a failure status into an
 * Exception, so callers never receive a partly filled buffer. The same password, salt, count and
 * length give the same key again, which is how a stored hash is verified.
 */
#include "settings/PasswordHash.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace {

void Check(NTSTATUS status, const char* what) {
    if (BCRYPT_SUCCESS(status)) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (status 0x%08lX)", what, static_cast<unsigned long>(status));
    throw Exception(text);
}

// CNG takes non-const pointers even for input; the buffers it writes to are local strings already
// at full size.
PUCHAR Bytes(const std::string& s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// The HMAC-SHA256 provider, closed when it goes out of scope.
class HmacSha256 {
public:
    HmacSha256() {
        // If this throws, the destructor does not run, so no null handle is closed.
        Check(BCryptOpenAlgorithmProvider(&FHandle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG),
              "Opening the HMAC-SHA256 provider");
    }
    ~HmacSha256() { BCryptCloseAlgorithmProvider(FHandle, 0); }
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
    BCRYPT_ALG_HANDLE Handle() const { return FHandle; }

private:
    BCRYPT_ALG_HANDLE FHandle = nullptr;
};

}  // namespace

ByteString RandomBytes(size_t count) {
    ByteString bytes(count, '\0');
    Check(BCryptGenRandom(nullptr, Bytes(bytes), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "Generating random bytes");
    return bytes;
}

ByteString DerivePasswordHash(const AnsiString& password, const ByteString& salt, unsigned iterations,
                              size_t length) {
    HmacSha256 prf;
    ByteString key(length, '\0');
    Check(BCryptDeriveKeyPBKDF2(prf.Handle(), Bytes(password), static_cast<ULONG>(password.size()), Bytes(salt),
                                static_cast<ULONG>(salt.size()), iterations, Bytes(key),
                                static_cast<ULONG>(length), 0),
          "Deriving the password hash");
    return key;
}

bool EqualInConstantTime(const ByteString& a, const ByteString& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences accumulate by OR: 0x41 against 0x43 leaves 0x02, which no later byte can clear.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
