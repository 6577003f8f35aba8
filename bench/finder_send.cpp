// What sending a search out of every adapter costs: times the follow-up of one search tick (and
// the query, which also lists the adapters afresh) through the finder's discovery socket, on the
// adapters of the network namespace it runs in. Prints one line:
//   adapters N  query_us Q  tick_us T  tick_us_per_adapter A

#include "velmorasocket.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class Owner final : public lumvard::IVelmoraSocketOwner {
public:
    void HandleDatagram(const std::uint8_t*, std::size_t, std::uint32_t,
                        const lumvard::Adapter&) override {}
    void HandleSocketFailure(const std::string& detail) override {
        std::fprintf(stderr, "socket: %s\n", detail.c_str());
        std::exit(1);
    }
};

double MicrosecondsSince(std::chrono::steady_clock::time_point start, int rounds) {
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    Owner owner;
    lumvard::VelmoraSettings settings;
    settings.port = 0;
    lumvard::VelmoraSocket socket(&owner, settings);

    // A tick's follow-up lists 100 units.
    std::vector<lumvard::MacTail> entries(100, lumvard::MacTail{0x12, 0x34});
    const int queries = std::max(1, rounds / 20);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < queries; ++i)
        socket.SendQuery();
    const double queryUs = MicrosecondsSince(start, queries);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        socket.SendFollowUp(entries);
    const double tickUs = MicrosecondsSince(start, rounds);

    const auto adapters = socket.SearchedAdapters().size();
    std::printf("adapters %zu  query_us %.1f  tick_us %.1f  tick_us_per_adapter %.1f  failures %zu\n",
                adapters, queryUs, tickUs, adapters ? tickUs / double(adapters) : 0.0,
                socket.SendFailures().size());
    return 0;
}
