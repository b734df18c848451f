#pragma once
// UTF-8 as the program's peers read it: a byte that does not start a valid
// sequence (overlong forms, surrogates and values past U+10FFFF included) is
// one invalid rune of width 1.
#include <cstddef>
#include <string>
#include <string_view>

namespace sv::utf8 {

struct Rune {
    char32_t r;          // U+FFFD when not valid
    std::size_t width;   // bytes taken, 1 for an invalid byte
    bool valid;
};

// The first rune of a non-empty s.
Rune decode(std::string_view s);

// s with every invalid byte replaced by U+FFFD.
std::string valid(std::string_view s);

}  // namespace sv::utf8
