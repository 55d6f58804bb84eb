/*
 * Produces the random and hashed values of a PKCE sign-in and compares returned ones. Random bytes
 * and digests come from libcrypto through a table of function pointers that is filled once and
 * then shared by all threads. A load failure is stored in that table and comes back as an ordinary
 * error from each function that needs the library.
 */
#include "internal/auth/pkce.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

namespace velmora::auth {

namespace {

// The OpenSSL headers supply only the signatures through decltype, so nothing here refers to
// libcrypto at link time.
struct CryptoApi {
  decltype(&RAND_bytes) rand_bytes = nullptr;
  decltype(&EVP_sha256) evp_sha256 = nullptr;
  decltype(&EVP_Digest) evp_digest = nullptr;
  std::string error;  // empty when loaded
};

const CryptoApi& crypto() {
  static CryptoApi api;
  static std::once_flag once;
  // Concurrent first callers wait here until the table is complete. A failed load is not retried:
  // its error stays for the life of the process.
  std::call_once(once, [] {
    // The handle is not closed, because the pointers taken from it must stay valid.
    void* lib = dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      api.error = std::string("libcrypto could not be loaded: ") + (e ? e : "unknown error");
      return;
    }
    api.rand_bytes = reinterpret_cast<decltype(&RAND_bytes)>(dlsym(lib, "RAND_bytes"));
    api.evp_sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(lib, "EVP_sha256"));
    api.evp_digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(lib, "EVP_Digest"));
    if (!api.rand_bytes || !api.evp_sha256 || !api.evp_digest) {
      api.error = "libcrypto could not be loaded: a function is missing";
    }
  });
  return api;
}

}  // namespace

std::string Base64URL(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to the exact unpadded length: 1 byte gives 2 characters, 2 give 3, and 32 give 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and spilling
  // into the neighbouring bits.
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // Leftover bytes are padded with zero bits and only the characters that carry data are written.
  // For example, FF EE splits into 63, 62 and 56, which gives "_-4".
  if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
  } else if (bytes.size() - i == 2) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

errs::Result<std::string> sha256(std::string_view data) {
  const CryptoApi& api = crypto();
  if (!api.error.empty()) return errs::Fail(errs::Plain(api.error));
  std::string digest(32, '\0');
  unsigned int len = 0;
  if (api.evp_digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &len,
                     api.evp_sha256(), nullptr) != 1 ||
      len != 32) {
    return errs::Fail(errs::Plain("SHA-256 digest failed"));
  }
  return digest;
}

errs::Result<std::string> randomURLToken(std::size_t n) {
  auto fail = [](errs::Err cause) {
    return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to generate secure random token.", std::move(cause)));
  };
  const CryptoApi& api = crypto();
  if (!api.error.empty()) return fail(errs::Plain(api.error));
  std::string raw(n, '\0');
  // RAND_bytes reports success as exactly 1. For n of 0 it is not called and the result is an
  // empty text.
  if (n > 0 && api.rand_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n)) != 1) {
    return fail(errs::Plain("the random source failed"));
  }
  return Base64URL(raw);
}

errs::Result<PKCEPair> newPKCEPair() {
  // 32 bytes encode to 43 characters, the shortest verifier PKCE allows.
  auto verifier = randomURLToken(32);
  if (!verifier) return errs::Fail(verifier.error());
  // The hash covers the encoded verifier text, not the random bytes behind it, since that text is
  // what the server receives and hashes.
  auto digest = sha256(*verifier);
  if (!digest) return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to compute PKCE challenge.", digest.error()));
  return PKCEPair{std::move(*verifier), Base64URL(*digest)};
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from ending the loop early once a difference is known.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

}  // namespace velmora::auth
