// A fake Blue Iris web server for end-to-end tests and the demo:
//   fake_blueiris --listen 127.0.0.1:PORT [--user NAME --password PW [--viewer]] [--alerts]
// Runs until killed. With --alerts it also keeps an alert list and a camera
// list, fed by lines on standard input:
//   camera NAME DISPLAY...     adds a camera with its display name
//   alert CAMERA PATH [MEMO]   raises an alert dated now; prints "added PATH <unix ms>"
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "fixtures/blueiris_alerts.h"
#include "fixtures/fake_blueiris.h"

namespace {

long long unixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Reads the alert commands until standard input ends.
void feed(sv::testing::BlueIrisAlerts& alerts) {
    std::vector<std::pair<std::string, std::string>> cameras;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a, b;
        in >> cmd >> a;
        std::getline(in >> std::ws, b);
        if (cmd == "camera" && !a.empty()) {
            cameras.emplace_back(a, b);
            alerts.setCameras(cameras);
        } else if (cmd == "alert" && !a.empty()) {
            std::istringstream rest(b);
            std::string path, memo;
            rest >> path;
            std::getline(rest >> std::ws, memo);
            long long ms = unixMillis();
            alerts.add({a, path, memo, ms / 1000});
            std::cout << "added " << path << " " << ms << std::endl;
        } else if (!cmd.empty()) {
            std::cerr << "fake_blueiris: unknown line: " << line << std::endl;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    sv::testing::FakeBlueIris::User user{"admin", "secret", true};
    bool withAlerts = false;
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
        else if (a == "--alerts") withAlerts = true;
        else {
            std::cerr << "usage: fake_blueiris --listen host:port [--user NAME --password PW [--viewer]] [--alerts]\n";
            return 2;
        }
    }
    sv::testing::FakeBlueIris bi({user}, listen);
    std::optional<sv::testing::BlueIrisAlerts> alerts;
    if (withAlerts) alerts.emplace(bi, std::vector<sv::testing::FakeBlueIris::User>{user});
    std::cout << "fake Blue Iris at " << bi.addr() << std::endl;
    if (alerts) feed(*alerts);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
