// The protection where DPAPI is absent: AES-256-GCM with a random key kept in
// an owner-only file in the state folder. Sealed bytes are "svp1", a 12-byte
// nonce, the ciphertext and the 16-byte tag; anything else fails to open.
#include <gcrypt.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "push/protect.h"
#include "util/errno_text.h"
#include "util/gcrypt_init.h"

namespace sv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "svp1";
// AES-256 takes a 32-byte key and GCM a 12-byte nonce and a 16-byte tag, so sealed bytes are at
// least 4 + 12 + 16 + 1 = 33 long.
constexpr std::size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

// Held while the key file is read as well as while it is made, so a second caller waits and then
// reads the key the first one renamed into place, instead of making a different one.
std::mutex keyFileMu;  // one creation of the key at a time

// The key, made on first use: created owner-only before the key is written.
Result<std::string> loadKey() {
    // Read before taking keyFileMu; an empty path means setProtectKeyFile has not been called yet.
    std::string path = protectKeyFile();
    if (path.empty()) return Error("no key file for protecting data");
    std::lock_guard lock(keyFileMu);
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An existing file is used only when it holds exactly 32 bytes; a short or long file
            // is an error and is not replaced.
            if (key.size() != kKeyLen) return Error("the key file " + path + " is damaged");
            return key;
        }
    }
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // The key goes to path + ".new" and is renamed over path only once it is fully written, so the
    // file at path never holds a partial key.
    std::string tmp = path + ".new";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Error("open " + tmp + ": " + errnoText(errno));
    // The file is made owner read/write only before any key byte is written into it.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) return Error("chmod " + tmp + ": " + ec.message());
    std::string key(kKeyLen, '\0');
    gcry_randomize(key.data(), key.size(), GCRY_VERY_STRONG_RANDOM);
    out.write(key.data(), static_cast<std::streamsize>(key.size()));
    out.close();
    if (!out) return Error("write " + tmp + ": " + errnoText(errno));
    fs::rename(tmp, path, ec);
    if (ec) return Error("rename " + tmp + " " + path + ": " + ec.message());
    return key;
}

// Closes the libgcrypt handle on every return path of dpapi, including the early error returns.
struct Cipher {
    gcry_cipher_hd_t h = nullptr;
    ~Cipher() {
        if (h) gcry_cipher_close(h);
    }
};

// The returned pointer only signals success; failure of any of open, setkey or setiv gives one
// error.
Result<Cipher*> openCipher(Cipher& c, const std::string& key, const char* nonce) {
    if (gcry_cipher_open(&c.h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) ||
        gcry_cipher_setkey(c.h, key.data(), key.size()) || gcry_cipher_setiv(c.h, nonce, kNonceLen))
        return Error("the cipher can't be set up");
    return &c;
}

}  // namespace

Result<std::string> dpapi(std::string_view data, bool protect) {
    if (data.empty()) return Error("nothing to protect");
    // Set up before loadKey, whose first run draws the key from libgcrypt's random pool.
    gcryptInit();
    auto key = loadKey();
    if (!key) return key.error();
    Cipher c;
    if (protect) {
        std::string out(kMagic);
        std::string nonce(kNonceLen, '\0');
        // A fresh nonce for each sealing, so sealing the same login twice gives different bytes.
        gcry_create_nonce(nonce.data(), nonce.size());
        out += nonce;
        if (auto r = openCipher(c, *key, nonce.data()); !r) return r.error();
        std::string body(data);
        std::string tag(kTagLen, '\0');
        // With no separate input buffer libgcrypt encrypts body in place; the tag is taken after
        // the whole body is processed.
        if (gcry_cipher_encrypt(c.h, body.data(), body.size(), nullptr, 0) ||
            gcry_cipher_gettag(c.h, tag.data(), tag.size()))
            return Error("the data can't be protected");
        // For a 5-byte login "a\0bcd" the result is 4 + 12 + 5 + 16 = 37 bytes.
        return out + body + tag;
    }
    const std::string invalid = "the data is invalid";
    // Every malformed or tampered input gets the same "invalid" message.
    if (data.size() < kMagic.size() + kNonceLen + kTagLen + 1 || data.substr(0, kMagic.size()) != kMagic)
        return Error(invalid);
    std::string nonce(data.substr(kMagic.size(), kNonceLen));
    // The body is everything between the nonce and the last 16 bytes: 37 bytes give 37 - 4 - 12 -
    // 16 = 5.
    std::string body(data.substr(kMagic.size() + kNonceLen, data.size() - kMagic.size() - kNonceLen - kTagLen));
    std::string tag(data.substr(data.size() - kTagLen));
    if (auto r = openCipher(c, *key, nonce.data()); !r) return r.error();
    // The decrypted body is returned only when the tag checks out, so altered bytes or a different
    // key fail.
    if (gcry_cipher_decrypt(c.h, body.data(), body.size(), nullptr, 0) ||
        gcry_cipher_checktag(c.h, tag.data(), tag.size()))
        return Error(invalid);
    return body;
}

}  // namespace sv
