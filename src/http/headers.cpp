/*
 * Keeps header fields in a vector in arrival order and matches names with ASCII-only case folding.
 * Lookups therefore scan the whole list. Repeated fields survive until set or del removes them,
 * and get returns only the first.
 */
#include "http/headers.h"

#include <algorithm>

namespace sv::http {

namespace {
// Only A-Z fold; bytes at or above 0x80 must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

void Headers::set(std::string name, std::string value) {
    // Keep the place of the first field so that rewriting a value does not
    // reorder the reply.
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalFold(f.first, name); });
    if (it == fields_.end()) {
        fields_.emplace_back(std::move(name), std::move(value));
        return;
    }
    // The new spelling replaces the old. Example: [content-type:a, X:1, Content-Type:b] followed
    // by set("Content-Type","c") gives [Content-Type:c, X:1].
    it->first = std::move(name);
    it->second = std::move(value);
    auto keep = it - fields_.begin();
    // remove_if leaves elements before its range unmoved, so fields_[keep] stays valid as the
    // comparison name.
    auto rest = std::remove_if(fields_.begin() + keep + 1, fields_.end(),
                               [&](const Field& f) { return equalFold(f.first, fields_[keep].first); });
    fields_.erase(rest, fields_.end());
}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::string Headers::get(std::string_view name) const {
    for (const auto& f : fields_)
        if (equalFold(f.first, name)) return f.second;
    // A missing field and an empty value both give ""; use has to tell them apart.
    return {};
}

bool Headers::has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return equalFold(f.first, name); });
}

void Headers::del(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalFold(f.first, name); });
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (equalFold(f.first, name)) out.push_back(f.second);
    return out;
}

}  // namespace sv::http
