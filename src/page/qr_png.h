#pragma once
#include <string>

#include <qrcodegen/qrcodegen.hpp>

#include "util/result.h"

namespace sv {

// The text as a QR code of error correction level M.
Result<qrcodegen::QrCode> encodeQR(const std::string& text);

// The text as a QR code (error correction level M), drawn as a 512 x 512
// two-colour PNG, black modules on white with a quiet zone around them.
Result<std::string> qrPNG(const std::string& text);

}  // namespace sv
