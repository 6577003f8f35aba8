// A relay on loopback that loses a share of the datagrams each way, for the loss benchmark:
//   halvex_lossy_relay SERVER_PORT LOSS_PERCENT SEED SECONDS
// prints the port to send to on its first line, then relays until the time is up.

#include "LossyProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SERVER_PORT LOSS_PERCENT SEED SECONDS\n", argv[0]);
        return 2;
    }
    const int nSeconds = std::atoi(argv[4]);
    LossyProxy proxy(static_cast<uint16_t>(std::atoi(argv[1])),
                     static_cast<unsigned>(std::atoi(argv[3])), std::atoi(argv[2]) / 100.0, -1,
                     nSeconds * 1000, true);
    if (!proxy.Start()) {
        std::fprintf(stderr, "lossy relay: no loopback socket\n");
        return 1;
    }
    std::printf("%u\n", proxy.Port());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    return 0;
}
