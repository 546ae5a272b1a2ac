// The digests through CryptoAPI: a verify-only context of the full RSA
// provider, one hash object per call.
#include <windows.h>
#include <wincrypt.h>

#include "lib/strings/functions.h"

namespace qob {

int system_digest(DigestKind kind, const uint8_t* bytes, size_t n, uint8_t* out) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return 0;
    HCRYPTHASH hash = 0;
    DWORD size = 0;
    if (CryptCreateHash(provider, kind == DigestKind::md5 ? CALG_MD5 : CALG_SHA1, 0, 0, &hash)) {
        bool ok = true;
        // CryptHashData takes a 32-bit count; feed larger inputs in parts.
        while (ok && n > 0) {
            DWORD part = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
            ok = CryptHashData(hash, bytes, part, 0);
            bytes += part;
            n -= part;
        }
        size = kMaxDigestBytes;
        if (!ok || !CryptGetHashParam(hash, HP_HASHVAL, out, &size, 0)) size = 0;
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return static_cast<int>(size);
}

}  // namespace qob
