#include "page/qr_png.h"

#include <qrcodegen/qrcodegen.hpp>
#include <zlib.h>

#include <exception>
#include <vector>

namespace sv {

namespace {

constexpr int kSize = 512;
constexpr int kQuietZone = 4;  // modules of white around the code, as scanners expect

void putU32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    putU32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

Result<qrcodegen::QrCode> encodeQR(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    try {
        // Exactly level M: the encoder would otherwise raise the level
        // whenever the code still fits the same size.
        return qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                 qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
                                                 qrcodegen::QrCode::MAX_VERSION, -1, false);
    } catch (const std::exception&) {
        // Only a text too long for any QR version fails.
        return Error("the pairing URL is too long for a QR code");
    }
}

Result<std::string> qrPNG(const std::string& text) {
    auto code = encodeQR(text);
    if (!code) return code.error();
    const qrcodegen::QrCode& qr = *code;

    const int modules = qr.getSize() + 2 * kQuietZone;
    const int scale = kSize / modules;
    const int offset = (kSize - modules * scale) / 2;

    // One bit per pixel, 1 = white; each row starts with filter type 0.
    const int rowBytes = kSize / 8;
    std::string raw(static_cast<std::size_t>((rowBytes + 1) * kSize), '\0');
    for (int y = 0; y < kSize; ++y) {
        int my = (y - offset) / scale - kQuietZone;
        bool rowInCode = y >= offset && my >= 0 && my < qr.getSize();
        char* row = raw.data() + static_cast<std::ptrdiff_t>(y) * (rowBytes + 1) + 1;
        for (int x = 0; x < kSize; ++x) {
            int mx = (x - offset) / scale - kQuietZone;
            bool black = rowInCode && x >= offset && mx >= 0 && mx < qr.getSize() && qr.getModule(mx, my);
            if (!black) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
    }

    uLongf packedLen = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedLen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return Error("compressing the QR image failed");
    packed.resize(packedLen);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    putU32(ihdr, kSize);
    putU32(ihdr, kSize);
    ihdr += '\x01';  // bit depth 1
    ihdr += '\x00';  // greyscale
    ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

}  // namespace sv
