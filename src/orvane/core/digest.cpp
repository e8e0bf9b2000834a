#include <openssl/evp.h>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

std::string md5_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Fetched once: an implicit fetch on every call costs more than hashing a short text.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!md5 || EVP_Digest(data.data(), data.size(), md, &len, md5, nullptr) != 1)
    runtime_error("MD5 digest failed");
  static const char* h = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(h[md[i] >> 4]);
    out.push_back(h[md[i] & 0xF]);
  }
  return out;
}

}  // namespace orv::fmt
