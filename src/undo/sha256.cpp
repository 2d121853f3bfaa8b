// SPDX-License-Identifier: GPL-3.0-or-later
#include "undo/sha256.h"

#include <openssl/evp.h>

namespace qav {

// One OpenSSL context serves the object's whole life: the constructor starts it, update feeds it,
// and hexDigest finishes and restarts it.
struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr); }

// Defaulted here because unique_ptr needs Context complete to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  // A finalised context takes no more data until initialised again.
  EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: 0xA7 becomes "a7".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace qav
