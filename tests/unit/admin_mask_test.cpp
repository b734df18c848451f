// Secret masking of registry values.
#include "admin/mask.h"

#include <gtest/gtest.h>

using namespace sv;

namespace {

const std::string B = "\u2022\u2022\u2022";  // the bullets
using Texts = std::vector<std::string>;

// Builds hex for bytes where byte i is the low 8 bits of i*7, two digits per byte. So hexOf(33)
// has 66 digits, and byte 3 is 21, written 15.
std::string hexOf(std::size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(digits[(i * 7 >> 4) & 15]);
        out.push_back(digits[(i * 7) & 15]);
    }
    return out;
}

// in and want hold the same RegData alternatives: nothing read, text, number or list of texts.
struct MaskCase {
    const char* what;
    std::string name;
    std::string type;
    RegData in;
    RegData want;
};

// Secret-looking names turn any value, even a missing one, into the bullets. Other names go by
// type: numbers pass unchanged, and sz, expand_sz and each multi_sz text go through maskString.
// Binary data shows as hex: up to 32 bytes whole, and for 33 bytes the first 64 digits followed by
// "… (33 bytes)".
TEST(MaskValue, Rules) {
    const std::string hex32 = hexOf(32), hex33 = hexOf(33);
    // Name matching finds a secret word anywhere inside the name, in any case and after Unicode
    // case folding, as the Kelvin sign and long s rows show. An empty name matches nothing.
    const std::vector<MaskCase> cases = {
        // Secret-looking names: bullets whatever the type and data.
        {"password text", "Password", "sz", std::string("hunter2"), B},
        {"key in a dword name", "KeyFrameInterval", "dword", std::uint64_t{10}, B},
        {"upper case", "SMTPAUTH", "dword", std::uint64_t{1}, B},
        {"inside a word", "apwx", "sz", std::string("x"), B},
        {"email", "alertEMail", "sz", std::string("a@b.c"), B},
        {"phone", "phoneNumbers", "multi_sz", Texts{"555"}, B},
        {"sms", "SmsGateway", "sz", std::string("x"), B},
        {"cert", "CertFile", "expand_sz", std::string("%X%"), B},
        {"cred", "Credentials", "binary", hex33, B},
        {"login", "AutoLogin", "dword", std::uint64_t{0}, B},
        {"user", "DefaultUser", "sz", std::string(""), B},
        {"token", "PushTOKEN", "qword", std::uint64_t{7}, B},
        {"secret", "shared_Secret", "binary", std::string(""), B},
        {"no data", "Pass", "binary", std::monostate{}, B},
        {"kelvin sign folds to k", "\u212Aey", "sz", std::string("x"), B},
        {"long s folds to s", "Pa\u017Fs", "sz", std::string("x"), B},
        // Other names: by type.
        {"plain dword", "FPS", "dword", std::uint64_t{4294967295u}, std::uint64_t{4294967295u}},
        {"plain qword", "Size", "qword", std::uint64_t{18446744073709551615u}, std::uint64_t{18446744073709551615u}},
        {"empty name", "", "sz", std::string("http://u:p@h/?pwd=1"), "http://" + B + "@h/?pwd=" + B},
        {"plain text", "Name", "sz", std::string("Front door"), std::string("Front door")},
        {"empty text", "Name", "sz", std::string(""), std::string("")},
        {"expand_sz masked too", "Path", "expand_sz", std::string("%TEMP%\\x?pass=1"), "%TEMP%\\x?pass=" + B},
        {"binary of 32 bytes whole", "Blob", "binary", hex32, hex32},
        {"binary of 33 bytes cut", "Blob", "binary", hex33, hex33.substr(0, 64) + "\u2026 (33 bytes)"},
        {"binary text not masked as text", "Blob", "binary", std::string("password=1"), std::string("password=1")},
        {"REG_NONE", "Flags", "binary", std::string(""), std::string("")},
        {"multi_sz each text", "Urls", "multi_sz", Texts{"rtsp://a:b@cam/x", "", "plain", "token=abc&x=1"},
         Texts{"rtsp://" + B + "@cam/x", "", "plain", "token=" + B + "&x=1"}},
        {"multi_sz without texts", "Urls", "multi_sz", Texts{}, Texts{}},
        {"multi_sz not read", "Urls", "multi_sz", std::monostate{}, Texts{}},
        {"no data other type", "Urls", "dword", std::monostate{}, std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegValue got = maskValue(c.name, c.type, c.in);
        // The type is echoed unchanged, even when the value becomes bullets.
        EXPECT_EQ(got.Type, c.type);
        // Missing multi_sz data comes back as an empty list, while missing data of other types
        // stays empty.
        EXPECT_EQ(got.Value, c.want);
    }
}

TEST(MaskString, CredentialsInTexts) {
    // A parameter is masked when its name is a secret word ending at the "=", in any case: apikey=
    // is masked but passwords= is not, and spaces around "=" stop the match. The value runs to &,
    // ", ;, whitespace or the end, and an empty value still gets the bullets.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"no secrets here", "no secrets here"},
        // Parameter values up to &, ", whitespace or ;, names keep their case.
        {"http://cam/x?user=bob&password=s3cr3t&res=1", "http://cam/x?user=" + B + "&password=" + B + "&res=1"},
        {"PassWord=a b", "PassWord=" + B + " b"},
        {"pwd=1;pw=2\"pass=3\tPASSWD=4\nkey=5\rtoken=6\fusername=7", "pwd=" + B + ";pw=" + B + "\"pass=" + B + "\tPASSWD=" + B + "\nkey=" + B + "\rtoken=" + B + "\fusername=" + B},
        {"apikey=abc123&q", "apikey=" + B + "&q"},
        {"password=", "password=" + B},
        {"password=&user=", "password=" + B + "&user=" + B},
        {"passwords=1", "passwords=1"},
        {"key = 1", "key = 1"},
        {"key==1", "key=" + B},
        {"\u212Aey=1 pa\u017Fs=2", "\u212Aey=" + B + " pa\u017Fs=" + B},
        // Invalid UTF-8 inside a value is part of the value, not its end.
        {"password=ab\xff\xfe" "cd&x=1", "password=" + B + "&x=1"},
        {"a\xc0=1 key=\xe2\x82", "a\xc0=1 key=" + B},
        // URL user information.
        {"rtsp://admin:pw@10.0.0.9:554/live", "rtsp://" + B + "@10.0.0.9:554/live"},
        {"//x@", "//" + B + "@"},
        {"//@host", "//@host"},
        {"///u@h", "///" + B + "@h"},
        {"http://a@b@c", "http://" + B + "@b@c"},
        {"http://us er@h", "http://us er@h"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"http://u\xff@h", "http://" + B + "@h"},
        {"ftp://u:p@h/?token=t&user=x", "ftp://" + B + "@h/?token=" + B + "&user=" + B},
        // Parameters first: a parameter value swallows the '@' the URL rule would need.
        {"http://user=me@h/x", "http://user=" + B},
    };
    // URL user information runs from "//" to the first "@". It is masked only when non-empty and
    // free of spaces; mailto: has no "//" and stays as it is.
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(maskString(in), want);
    }
}

TEST(MaskKeyTest, MasksValuesKeepsTheRestAndTheInput) {
    RegKey in;
    in.Path = "Cameras\\Front";
    in.Subkeys = {"password", "Motion"};
    in.Values = {{"Password", {"sz", std::string("pw")}},
                 {"ip", {"sz", std::string("rtsp://u:p@1.2.3.4/")}},
                 {"fps", {"dword", std::uint64_t{15}}}};
    RegKey before = in;
    // MaskKey returns a new key with the path and subkey names as given and each value masked by
    // its name and type. The input key is left as it was.
    RegKey out = MaskKey(in);
    EXPECT_EQ(out.Path, in.Path);
    EXPECT_EQ(out.Subkeys, in.Subkeys);  // subkey names are not values
    ASSERT_EQ(out.Values.size(), 3u);
    EXPECT_EQ(out.Values.at("Password").Value, RegData(B));
    EXPECT_EQ(out.Values.at("ip").Value, RegData("rtsp://" + B + "@1.2.3.4/"));
    EXPECT_EQ(out.Values.at("fps").Value, RegData(std::uint64_t{15}));
    EXPECT_EQ(out.Values.at("fps").Type, "dword");
    // The caller's key is untouched.
    EXPECT_EQ(in.Values.at("Password").Value, before.Values.at("Password").Value);
    EXPECT_EQ(in.Values.at("ip").Value, before.Values.at("ip").Value);
}

}  // namespace
