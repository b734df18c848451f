/*
 * Hashes a buffer in one libgcrypt call and writes each digest byte as two lowercase hex digits,
 * high nibble first; md5Hex and sha256Hex differ only in the algorithm passed.
 */
#include "util/digest.h"

#include <gcrypt.h>

#include <vector>

#include "util/gcrypt_init.h"

namespace sv {

namespace {

std::string digestHex(int algo, std::string_view data) {
    // Sized to the algorithm's digest length: 16 bytes for MD5 and 32 for SHA-256, giving 32 or 64
    // characters.
    std::vector<unsigned char> out(gcry_md_get_algo_dlen(algo));
    gcryptInit();
    gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(out.size() * 2);
    for (unsigned char b : out) {
        s += hex[b >> 4];
        s += hex[b & 0xF];
    }
    return s;
}

}  // namespace

std::string md5Hex(std::string_view data) { return digestHex(GCRY_MD_MD5, data); }
std::string sha256Hex(std::string_view data) { return digestHex(GCRY_MD_SHA256, data); }

}  // namespace sv
