// A child program for the runner's tests. By its first argument:
//   args A B ...     writes each further argument as the system split it
//                    (CommandLineToArgvW), in UTF-8, each followed by a NUL
//   stdin            reads standard input to its end, writes "stdin <bytes>"
//   sleep <ms>       sleeps, then writes "woke"
//   exit <code> <t>  writes <t> to standard output and "err" to standard
//                    error, then exits with <code>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void put(HANDLE h, const std::string& s) {
    DWORD n = 0;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string mode = utf8(argv[1]);
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) put(out, utf8(argv[i]) + std::string(1, '\0'));
        return 0;
    }
    if (mode == "stdin") {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        char buf[4096];
        DWORD got = 0;
        unsigned long long total = 0;
        while (ReadFile(in, buf, sizeof(buf), &got, nullptr) && got > 0) total += got;
        put(out, "stdin " + std::to_string(total));
        return 0;
    }
    if (mode == "sleep" && argc > 2) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        put(out, "woke");
        return 0;
    }
    if (mode == "exit" && argc > 3) {
        put(out, utf8(argv[3]));
        put(GetStdHandle(STD_ERROR_HANDLE), "err");
        return _wtoi(argv[2]);
    }
    return 2;
}
