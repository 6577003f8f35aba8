// Settings changed while the server runs reach its thread whole: anything that runs there between
// the owner's commands (a round serving requests) sees the old value or the new one, never the
// new folders with the old limits.
#include "EngineFakes.h"
#include "TftpSocket.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

ServerSettings Value(const std::string& strDir, uint32_t nLimit, bool bOptions) {
    ServerSettings settings;
    settings.readDirs = {strDir};
    settings.strWriteDir = strDir + "/up";
    settings.limits = {nLimit, nLimit};
    settings.bNegotiateOptions = bOptions;
    return settings;
}

// Which of the values a's and b's the settings are; "mixed" when they are neither.
std::string Which(const ServerSettings& s) {
    const bool bA = s.readDirs == std::vector<std::string>{"/a"} && s.strWriteDir == "/a/up" &&
                    s.limits.nMaxTransfers == 1 && s.limits.nMaxPerClient == 1 &&
                    s.bNegotiateOptions == false;
    const bool bB = s.readDirs == std::vector<std::string>{"/b"} && s.strWriteDir == "/b/up" &&
                    s.limits.nMaxTransfers == 2 && s.limits.nMaxPerClient == 2 &&
                    s.bNegotiateOptions == true;
    return bA ? "a" : bB ? "b" : "mixed";
}

TEST(ApplySettings, NothingOnTheServersThreadSeesAMixOfTwoSettings) {
    RecordingStatusSink sink;
    g_pStatusWnd = &sink;
    TftpSocket socket(0);
    const ServerSettings a = Value("/a", 1, false);
    const ServerSettings b = Value("/b", 2, true);
    ASSERT_TRUE(socket.Start(a));

    // Another thread's commands run between the owner's, as a round would.
    std::atomic<bool> bDone{false};
    std::mutex seenMutex;
    std::vector<std::string> seen;
    std::thread prober([&] {
        for (int i = 0; i < 200000 && !bDone.load(); ++i)
            socket.Post([&](TftpServer& server) {
                const std::string strWhich = Which(server.Settings());
                std::lock_guard lock(seenMutex);
                if (strWhich == "mixed" || seen.size() < 2 || seen.back() != strWhich)
                    seen.push_back(strWhich);
            });
    });
    for (int i = 0; i < 20000; ++i)
        socket.ApplySettings(i % 2 == 0 ? b : a);
    bDone.store(true);
    prober.join();
    socket.Stop();
    g_pStatusWnd = nullptr;

    std::lock_guard lock(seenMutex);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "mixed"), 0);
    // Both values were seen: the probes ran while the settings changed.
    EXPECT_NE(std::count(seen.begin(), seen.end(), "a"), 0);
    EXPECT_NE(std::count(seen.begin(), seen.end(), "b"), 0);
}

} // namespace
