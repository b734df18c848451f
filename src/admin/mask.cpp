#include "admin/mask.h"

#include <initializer_list>

#include <re2/re2.h>

namespace sv {

namespace {

// Texts are matched byte by byte (Latin-1): an invalid UTF-8 byte must count
// as a character of a credential, as Go's regexp reads it (U+FFFD), or the
// rest of a secret would stay in clear. Every stop character of the two text
// patterns is ASCII, so a byte class selects exactly what the rune class does.
RE2::Options bytewise() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
}

// The words as a case-blind alternation. Unicode also folds KELVIN SIGN to k
// and LONG S to s; byte matching cannot know, so those two are spelled out.
std::string foldedWords(std::initializer_list<std::string_view> words) {
    std::string out;
    for (auto w : words) {
        if (!out.empty()) out += '|';
        for (char c : w) {
            if (c == 'k')
                out += "(?:k|(?-i:\xE2\x84\xAA))";
            else if (c == 's')
                out += "(?:s|(?-i:\xC5\xBF))";
            else
                out += c;
        }
    }
    return out;
}

const RE2& secretName() {
    // Names are only tested for containing a word: UTF-8 mode folds like Go.
    static const RE2 re("(?i)pass|pw|secret|token|key|auth|cred|login|user|email|phone|sms|cert");
    return re;
}

const RE2& credentialParam() {
    static const RE2 re(
        "(?i)((?:" +
            foldedWords({"password", "passwd", "pwd", "pw", "pass", "user", "username", "token", "key"}) +
            ")=)[^&\"\\s;]*",
        bytewise());
    return re;
}

const RE2& urlUserInfo() {
    static const RE2 re("(//)[^/@\"\\s]+@", bytewise());
    return re;
}

}  // namespace

std::string maskString(std::string_view text) {
    std::string out(text);
    RE2::GlobalReplace(&out, credentialParam(), "\\1\u2022\u2022\u2022");
    RE2::GlobalReplace(&out, urlUserInfo(), "\\1\u2022\u2022\u2022@");
    return out;
}

RegValue maskValue(const std::string& name, const std::string& type, const RegData& value) {
    if (RE2::PartialMatch(name, secretName())) return {type, std::string(kBullets)};
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        std::vector<std::string> masked;
        masked.reserve(list->size());
        for (const auto& s : *list) masked.push_back(maskString(s));
        return {type, std::move(masked)};
    }
    // A list value that could not be read answers as no texts.
    if (type == "multi_sz" && std::holds_alternative<std::monostate>(value))
        return {type, std::vector<std::string>{}};
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (type != "binary") return {type, maskString(*text)};
        if (text->size() <= 64) return {type, *text};
        return {type, text->substr(0, 64) + "\u2026 (" + std::to_string(text->size() / 2) + " bytes)"};
    }
    return {type, value};
}

RegKey MaskKey(const RegKey& key) {
    RegKey out;
    out.Path = key.Path;
    out.Subkeys = key.Subkeys;
    for (const auto& [name, v] : key.Values) out.Values.emplace(name, maskValue(name, v.Type, v.Value));
    return out;
}

}  // namespace sv
