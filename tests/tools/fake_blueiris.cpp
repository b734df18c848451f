// A fake Blue Iris web server for end-to-end tests and the demo:
//   fake_blueiris --listen 127.0.0.1:PORT [--user NAME --password PW [--viewer]]
// Runs until killed.
#include <cstring>
#include <iostream>
#include <thread>

#include "fixtures/fake_blueiris.h"

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    sv::testing::FakeBlueIris::User user{"admin", "secret", true};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "fake_blueiris: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen") listen = next();
        else if (a == "--user") user.name = next();
        else if (a == "--password") user.password = next();
        else if (a == "--viewer") user.admin = false;
        else {
            std::cerr << "usage: fake_blueiris --listen host:port [--user NAME --password PW [--viewer]]\n";
            return 2;
        }
    }
    sv::testing::FakeBlueIris bi({user}, listen);
    std::cout << "fake Blue Iris at " << bi.addr() << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
