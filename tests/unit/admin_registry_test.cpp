// The registry endpoint, the key's JSON form, writeJSON and query reading.
#include <gtest/gtest.h>

#include "admin/endpoints.h"
#include "admin/query.h"
#include "admin/registry_json.h"
#include "admin/write_json.h"
#include "fixtures/requests.h"

using namespace sv;

namespace {

// The mask text the endpoint writes in place of a hidden value; the expected bodies below splice
// it in wherever a secret stood.
const std::string B = "\u2022\u2022\u2022";

// Every request in this file is a GET built by the shared fixture, so only the target differs
// between cases.
http::Request get(std::string target) { return sv::testing::makeRequest("GET", std::move(target)); }

// A registry reader double that remembers the paths it was asked for.
struct Registry {
    // Every path the handler handed to the reader, in call order; staying empty proves a request
    // was refused before any read.
    std::vector<std::string> asked;
    // Template copied into each successful answer, so tests fill in Subkeys and Values once,
    // before calling the handler.
    RegKey key;
    // The closure captures this, so the Registry must outlive every call of the handler built from
    // it.
    std::function<Result<RegKey>(const std::string&)> reader() {
        return [this](const std::string& path) -> Result<RegKey> {
            asked.push_back(path);
            // The only failing path; its error carries the full key path as context, which is what
            // the 404 body must show.
            if (path == "Missing")
                return Error::withContext(fullKeyPath(path), Error("The system cannot find the file specified."));
            // Copy first so the template keeps its own Path and stays the same across repeated
            // reads.
            RegKey k = key;
            k.Path = path;
            return k;
        };
    }
};

// Absent or empty path reads the root. The value is percent-decoded, and spaces, slashes and
// backslashes are cut from both ends. The first well-formed path pair wins: "%zz" and "a;b" pairs
// are skipped, so the next one is used. Any ".." in the decoded value is refused, even inside a
// name like "a..b" or when encoded, but ". ." is not "..".
TEST(RegistryEndpoint, PathFromTheQuery) {
    struct Case {
        const char* target;
        // The exact string the reader must receive, after decoding and trimming.
        const char* read;  // nullptr: refused with 400 before reading
    };
    const Case cases[] = {
        {"/sorvane/v1/registry", ""},
        {"/sorvane/v1/registry?path=", ""},
        {"/sorvane/v1/registry?other=Cameras", ""},
        {"/sorvane/v1/registry?path=Cameras", "Cameras"},
        {"/sorvane/v1/registry?path=%5CCameras%5CFront%5C", "Cameras\\Front"},
        {"/sorvane/v1/registry?path=/Cameras/", "Cameras"},
        {"/sorvane/v1/registry?path=+%20/\\Cameras\\/+", "Cameras"},
        {"/sorvane/v1/registry?path=Cam%2Fera", "Cam/era"},
        {"/sorvane/v1/registry?path=Cam+era", "Cam era"},
        {"/sorvane/v1/registry?path=first&path=second", "first"},
        {"/sorvane/v1/registry?path=%zz&path=good", "good"},
        {"/sorvane/v1/registry?path=a;b&path=c", "c"},
        {"/sorvane/v1/registry?path=..", nullptr},
        {"/sorvane/v1/registry?path=Cameras%5C..%5CServer", nullptr},
        {"/sorvane/v1/registry?path=a..b", nullptr},
        {"/sorvane/v1/registry?path=%2E%2E", nullptr},
        {"/sorvane/v1/registry?path=.%20.", ". ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Registry reg;
        http::Response w;
        // registryHandler returns a handler, which is then called with the request and the
        // response to fill.
        registryHandler(reg.reader())(get(c.target), w);
        if (!c.read) {
            EXPECT_EQ(w.status, 400);
            EXPECT_EQ(w.body, "bad path\n");
            EXPECT_TRUE(reg.asked.empty());
            continue;
        }
        EXPECT_EQ(w.status, 200);
        ASSERT_EQ(reg.asked.size(), 1u);
        EXPECT_EQ(reg.asked[0], c.read);
        // rfind with start 0 is a prefix test: the JSON object must open with the path member
        // first.
        EXPECT_EQ(w.body.rfind("{\n \"path\": ", 0), 0u) << w.body;
    }
}

// A null reader answers 501 even for a path holding "..", so the reader check comes before the
// path check.
TEST(RegistryEndpoint, Failures) {
    http::Response w;
    registryHandler(nullptr)(get("/sorvane/v1/registry?path=..\\x"), w);
    EXPECT_EQ(w.status, 501);
    EXPECT_EQ(w.body, "registry only on Windows\n");
    EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");

    Registry reg;
    // Reset the response so the second call's status, body and headers are not mixed with the
    // first.
    w = {};
    registryHandler(reg.reader())(get("/sorvane/v1/registry?path=Missing"), w);
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.body,
              "SOFTWARE\\Perspective Software\\Blue Iris\\Missing: The system cannot find the file specified.\n");
    EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
}

// Values come out sorted by name, with the empty name first. Passwords, the dword KeyInterval, URL
// user info, the pwd query value and the token= item are masked. The 66-character binary text is
// cut to 64 with its length given as 33 bytes, half its characters. A monostate value prints as
// null, and the qword maximum prints as a plain unsigned number.
TEST(RegistryEndpoint, AnswersTheMaskedKey) {
    Registry reg;
    reg.key.Subkeys = {"Cameras", "Server"};
    reg.key.Values = {
        {"", {"sz", std::string("default")}},
        {"AdminPassword", {"sz", std::string("hunter2")}},
        {"KeyInterval", {"dword", std::uint64_t{4000000000u}}},
        {"Url", {"sz", std::string("http://u:p@h/?a=1&pwd=2")}},
        {"Big", {"qword", std::uint64_t{18446744073709551615u}}},
        {"Blob", {"binary", std::string(66, 'a')}},
        {"None", {"binary", std::string()}},
        {"List", {"multi_sz", std::vector<std::string>{"token=1", "<b>"}}},
        {"Empty", {"multi_sz", std::vector<std::string>{}}},
        {"Gone", {"expand_sz", std::monostate{}}},
        {"Dir", {"expand_sz", std::string("%ProgramData%\\BI")}},
    };
    http::Response w;
    registryHandler(reg.reader())(get("/sorvane/v1/registry?path=Server"), w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(w.body, "{\n"
                      " \"path\": \"Server\",\n"
                      " \"subkeys\": [\n"
                      "  \"Cameras\",\n"
                      "  \"Server\"\n"
                      " ],\n"
                      " \"values\": {\n"
                      "  \"\": {\n   \"type\": \"sz\",\n   \"value\": \"default\"\n  },\n"
                      "  \"AdminPassword\": {\n   \"type\": \"sz\",\n   \"value\": \"" + B + "\"\n  },\n"
                      "  \"Big\": {\n   \"type\": \"qword\",\n   \"value\": 18446744073709551615\n  },\n"
                      "  \"Blob\": {\n   \"type\": \"binary\",\n   \"value\": \"" + std::string(64, 'a') +
                          "\u2026 (33 bytes)\"\n  },\n"
                      "  \"Dir\": {\n   \"type\": \"expand_sz\",\n   \"value\": \"%ProgramData%\\\\BI\"\n  },\n"
                      "  \"Empty\": {\n   \"type\": \"multi_sz\",\n   \"value\": []\n  },\n"
                      "  \"Gone\": {\n   \"type\": \"expand_sz\",\n   \"value\": null\n  },\n"
                      "  \"KeyInterval\": {\n   \"type\": \"dword\",\n   \"value\": \"" + B + "\"\n  },\n"
                      "  \"List\": {\n   \"type\": \"multi_sz\",\n   \"value\": [\n    \"token=" + B +
                          "\",\n    \"\\u003cb\\u003e\"\n   ]\n  },\n"
                      "  \"None\": {\n   \"type\": \"binary\",\n   \"value\": \"\"\n  },\n"
                      "  \"Url\": {\n   \"type\": \"sz\",\n   \"value\": \"http://" + B + "@h/?a=1\\u0026pwd=" + B +
                          "\"\n  }\n"
                      " }\n"
                      "}\n");
}

// With no path the reader is asked for "", and an empty list and object print on one line as []
// and {}.
TEST(RegistryEndpoint, EmptyKeyHasAnEmptyListAndObject) {
    Registry reg;
    http::Response w;
    registryHandler(reg.reader())(get("/sorvane/v1/registry"), w);
    EXPECT_EQ(w.body, "{\n \"path\": \"\",\n \"subkeys\": [],\n \"values\": {}\n}\n");
}

// Output indents one space per level, sorts json::Value object keys (z, a, m becomes a, m, z),
// escapes <, >, &, U+2028 and U+2029, and always ends with a newline.
TEST(WriteJSON, IndentsEscapesAndEndsTheLine) {
    struct Case {
        json::Value v;
        const char* want;
    };
    const Case cases[] = {
        {json::Value::array(), "[]\n"},
        {json::Value::object(), "{}\n"},
        {nullptr, "null\n"},
        {"a<b>&c\u2028\u2029\"\\\n", "\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\\\"\\\\\\n\"\n"},
        {json::Value{{"z", 1}, {"a", json::Value::array()}, {"m", {{"k", {true, nullptr}}}}},
         "{\n \"a\": [],\n \"m\": {\n  \"k\": [\n   true,\n   null\n  ]\n },\n \"z\": 1\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        http::Response w;
        writeJSON(w, c.v);
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
        EXPECT_EQ(w.body, c.want);
    }
    // Records keep their declared order.
    http::Response w;
    // Unlike json::Value, json::Ordered keeps members in insertion order, so zeta stays before
    // alpha.
    json::Ordered rec;
    rec["zeta"] = 1;
    rec["alpha"] = json::Ordered::object();
    writeJSON(w, rec);
    EXPECT_EQ(w.body, "{\n \"zeta\": 1,\n \"alpha\": {}\n}\n");
}

// Returns the first value for the exact, case-sensitive key. Key names are percent-decoded too,
// and a value may hold '='. A pair with a bad escape or a ';' in the raw query is dropped, so
// "x=1;path=y" yields "". A bare key gives "".
TEST(QueryValue, ReadsAsGoDoes) {
    struct Case {
        const char* query;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"", "path", ""},
        {"path", "path", ""},
        {"path=a=b", "path", "a=b"},
        {"a=1&&path=x", "path", "x"},
        {"PATH=x", "path", ""},
        {"p%61th=x", "path", "x"},
        {"path=%e2%80%a2", "path", "\u2022"},
        {"path=%4", "path", ""},
        {"path=%", "path", ""},
        {"path=a%3Bb", "path", "a;b"},
        {"x=1;path=y", "path", ""},
        {"path=1&path=2", "path", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(queryValue(c.query, c.key), c.want);
    }
}

}  // namespace
