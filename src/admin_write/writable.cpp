/*
 * Keeps the table of writable registry keys and checks requested writes against it.
 * writableSettings builds the patterns and ranges once. compiled wraps each entry in an RE2, built
 * on first use and pointing back into that table. checkWritable takes the first pattern that
 * matches the path, then checks each requested name and its range.
 */
#include "admin_write/writable.h"

#include <memory>

#include <re2/re2.h>

namespace sv {

namespace {

struct CompiledKey {
    // Points into the static vector of writableSettings, which lives until the process ends, so
    // the pointer stays valid.
    const WritableKey* key;
    std::unique_ptr<RE2> re;
};

const std::vector<CompiledKey>& compiled() {
    static const std::vector<CompiledKey> table = [] {
        std::vector<CompiledKey> out;
        RE2::Options opt;
        // Byte-wise: any byte but "\" and "." belongs to a camera's key name,
        // stray bytes of broken UTF-8 included.
        opt.set_encoding(RE2::Options::EncodingLatin1);
        // A pattern that fails to compile produces no log output.
        opt.set_log_errors(false);
        for (const auto& k : writableSettings()) out.push_back({&k, std::make_unique<RE2>(k.pattern, opt)});
        return out;
    }();
    return table;
}

}  // namespace

const std::vector<WritableKey>& writableSettings() {
    static const std::vector<WritableKey> table = {
        {R"(^encoders\\streaming 0$)",
         {
             {"resize2", {0, 1}},
             {"width2", {320, 3840}},
             {"height2", {180, 2160}},
             {"hwaccel", {0, 2}},
             {"zerolatency", {0, 1}},
         }},
        {R"(^Cameras\\[^\\.]+\\Motion(\\[1-7])?$)",
         {
             {"sense", {1000, 11000}},
             {"sense2", {1000, 11000}},
             {"contrast", {1, 255}},
             {"contrast2", {1, 255}},
             {"maketime", {0, 600}},
             {"maketime2", {0, 600}},
             {"breaktime", {0, 36000}},
             {"objmax", {0, 1}},
             {"objmaxpercent", {1, 100}},
             {"objmaxpercent10", {10, 1000}},
             {"objmove", {0, 1}},
             {"objmovepixels", {0, 1000}},
             {"objmovepixels2", {0, 1000}},
             {"shadows", {0, 1}},
             {"luminance", {0, 1}},
         }},
    };
    return table;
}

Result<void> checkWritable(const std::string& path, const DWordValues& values) {
    if (values.empty()) return Error("nothing to set");
    const WritableKey* entry = nullptr;
    for (const auto& k : compiled()) {
        // PartialMatch is enough because each pattern has its own ^ and $. For example,
        // Cameras\Front\Motion\3 matches the second entry, while Cameras\Front\Motion\8 matches
        // none.
        if (RE2::PartialMatch(path, *k.re)) {
            entry = k.key;
            break;
        }
    }
    // A path that matches no pattern fails here, before any name is looked at.
    if (!entry) return Error("the connector doesn't change settings in " + path);
    for (const auto& [name, n] : values) {
        auto it = entry->values.find(name);
        if (it == entry->values.end()) return Error(name + " isn't a setting the connector changes");
        // Both bounds are inclusive: sense 1000 and 11000 pass, while 999 gives "sense must be
        // 1000 to 11000".
        if (n < it->second.min || n > it->second.max)
            return Error(name + " must be " + std::to_string(it->second.min) + " to " + std::to_string(it->second.max));
    }
    return {};
}

}  // namespace sv
