// U-Boot on an emulated arm64 board fetches images from our server with tftpboot and checks them
// with its own crc32: in its default 1468-byte blocks, in 512-byte blocks, with a window of 8, and
// through 5 % and 10 % loss each way. One board is booted for all cases of a run.

#include "BootNetwork.h"
#include "BootServer.h"
#include "Crc32.h"
#include "SerialConsole.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace std::chrono_literals;
using lh::boot::BootNetwork;
using lh::boot::BootServer;
using lh::boot::SerialConsole;

constexpr const char* UBOOT = "/usr/lib/u-boot/qemu_arm64/u-boot.bin";
constexpr const char* QEMU = "/usr/bin/qemu-system-aarch64";
constexpr const char* LOAD_ADDRESS = "0x40400000";

struct Image {
    const char* name;
    qsizetype size;
};
constexpr Image IMAGE_4M = {"img4m.bin", 4 << 20};
constexpr Image IMAGE_1M = {"img1m.bin", 1 << 20};

struct Download {
    const char* name;
    Image image;
    const char* settings; // U-Boot variables set before tftpboot
    const char* options;  // what the server's log must show that the board asked for
    int lossPercent;      // each way; 0 for none
    std::chrono::seconds limit;
};

void PrintTo(const Download& download, std::ostream* out) {
    *out << download.name;
}

// U-Boot keeps a block or window size once set, even after the variable is removed: every case
// sets both. Through loss it is allowed 30 timeouts of 5 s instead of 10: it counts them over the
// whole transfer, and at 10 % each way it meets 8 to 10 of them with any server (a third of the
// runs of bench/boot.sh give up at 10), which would make the case a coin toss.
const Download DOWNLOADS[] = {
    {"Blocks1468", IMAGE_4M, "setenv tftpblocksize 1468; setenv tftpwindowsize 1", "blksize 1468",
     0, 120s},
    {"Blocks512", IMAGE_4M, "setenv tftpblocksize 512; setenv tftpwindowsize 1", "blksize 512", 0,
     120s},
    {"Window8", IMAGE_4M, "setenv tftpblocksize 1468; setenv tftpwindowsize 8", "windowsize 8", 0,
     120s},
    {"Loss5EachWay", IMAGE_1M,
     "setenv tftpblocksize 1468; setenv tftpwindowsize 1; setenv tftptimeoutcountmax 30",
     "blksize 1468", 5, 200s},
    {"Loss10EachWay", IMAGE_1M,
     "setenv tftpblocksize 1468; setenv tftpwindowsize 1; setenv tftptimeoutcountmax 30",
     "blksize 1468", 10, 200s},
};

std::uint32_t WriteImage(const QString& path, qsizetype size) {
    QByteArray bytes(size, '\0');
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& b : bytes)
        b = static_cast<char>(random());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return 0;
    return lh::boot::Crc32({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())});
}

// The board, its network and the server, made once for the run and made again after a case
// that left the board without a prompt.
struct Bench {
    std::unique_ptr<BootNetwork> net;
    QTemporaryDir files;
    BootServer server;
    SerialConsole board;
    std::map<std::string, std::uint32_t> crcs;
    bool atPrompt = false;

    bool Start(QString& whyNot) {
        std::string reason;
        net = BootNetwork::Create("10.77.0", reason);
        if (!net) {
            whyNot = QString::fromStdString(reason);
            return false;
        }
        for (const Image& image : {IMAGE_4M, IMAGE_1M})
            crcs[image.name] = WriteImage(files.filePath(image.name), image.size);
        return server.Start(*net, files.path(), whyNot) && Boot(whyNot);
    }

    bool Boot(QString& whyNot) {
        board.Stop();
        QStringList argv;
        for (const std::string& arg : net->Exec({QEMU}))
            argv << QString::fromStdString(arg);
        argv << "-M"
             << "virt"
             << "-cpu"
             << "cortex-a57"
             << "-m"
             << "256"
             << "-nographic"
             << "-bios" << UBOOT << "-netdev"
             << "tap,id=n0,ifname=tap0,script=no,downscript=no"
             << "-device"
             << "virtio-net-pci,netdev=n0";
        if (!board.Start(argv, whyNot))
            return false;
        if (!board.WaitFor("Hit any key to stop autoboot", 120s)) {
            whyNot = "U-Boot did not offer to stop its autoboot:\n" +
                     QString::fromUtf8(board.Transcript());
            return false;
        }
        board.Type(" ");
        atPrompt = board.WaitFor("=> ", 30s).has_value();
        // netretry no: a transfer that runs out of retries ends at the prompt instead of
        // starting again for ever.
        if (atPrompt)
            Command("setenv ipaddr 10.77.0.2; setenv serverip 10.77.0.1; "
                    "setenv netmask 255.255.255.0; setenv netretry no",
                    10s);
        if (!atPrompt)
            whyNot = "U-Boot gave no prompt:\n" + QString::fromUtf8(board.Transcript());
        return atPrompt;
    }

    // What the command printed, or nothing when the prompt did not come back in time.
    std::optional<QByteArray> Command(const QByteArray& line, std::chrono::seconds limit) {
        board.SendLine(line);
        auto output = board.WaitFor("\n=> ", limit);
        atPrompt = output.has_value();
        return output;
    }
};

class UBootTftp : public testing::TestWithParam<Download> {
protected:
    static void SetUpTestSuite() {
        if (!QFile::exists(QEMU) || !QFile::exists(UBOOT)) {
            s_whyNot = "qemu-system-aarch64 or U-Boot is missing (packages qemu-system-arm and "
                       "u-boot-qemu)";
            return;
        }
        s_bench = std::make_unique<Bench>();
        QString whyNot;
        if (!s_bench->Start(whyNot)) {
            s_whyNot = whyNot.toStdString();
            s_failedToStart = s_bench->net != nullptr; // root, yet the bench would not come up
            s_bench.reset();
        }
    }
    static void TearDownTestSuite() { s_bench.reset(); }

    void SetUp() override {
        if (s_failedToStart)
            FAIL() << s_whyNot;
        if (!s_bench)
            GTEST_SKIP() << s_whyNot;
        QString whyNot;
        if (!s_bench->atPrompt && !s_bench->Boot(whyNot))
            FAIL() << whyNot.toStdString();
    }

    static inline std::unique_ptr<Bench> s_bench;
    static inline std::string s_whyNot;
    static inline bool s_failedToStart = false;
};

TEST_P(UBootTftp, BoardChecksWhatItFetched) {
    const Download& download = GetParam();
    Bench& bench = *s_bench;
    std::string whyNot;
    if (download.lossPercent > 0) {
        const std::string object =
            std::string(BOOT_LOSS_DIR) + "/loss" + std::to_string(download.lossPercent) + ".o";
        if (!QFile::exists(QString::fromStdString(object)))
            GTEST_SKIP() << object << " was not built (clang missing at build time)";
        if (!bench.net->SetLoss(object, whyNot))
            GTEST_SKIP() << "this kernel takes no loss classifier on a tap device: " << whyNot;
    }
    const qsizetype logFrom = bench.server.LogSize();
    ASSERT_TRUE(bench.Command(download.settings, 10s));
    const QByteArray name = download.image.name;
    const auto fetched =
        bench.Command("tftpboot " + QByteArray(LOAD_ADDRESS) + " " + name, download.limit);
    bench.net->SetLoss("", whyNot);
    ASSERT_TRUE(fetched) << "tftpboot did not end in time:\n"
                         << bench.board.Transcript().right(4000).toStdString();
    const QString size = QString::number(download.image.size);
    EXPECT_TRUE(fetched->contains("Bytes transferred = " + size.toUtf8() + " "))
        << fetched->right(2000).toStdString();

    const auto crcOutput = bench.Command("crc32 " + QByteArray(LOAD_ADDRESS) + " ${filesize}", 30s);
    ASSERT_TRUE(crcOutput);
    const auto match = QRegularExpression("==> ([0-9a-f]{8})").match(QString::fromUtf8(*crcOutput));
    ASSERT_TRUE(match.hasMatch()) << crcOutput->toStdString();
    EXPECT_EQ(match.captured(1).toUInt(nullptr, 16), bench.crcs[download.image.name]);

    const auto finished =
        bench.server.WaitForLog(lh::boot::DownloadLine(name, " finished: " + size + " of " + size +
                                                                 " bytes, (\\d+) resends"),
                                logFrom, 30s);
    const QString log = bench.server.Log(logFrom);
    if (!finished.hasMatch() && download.lossPercent > 0) {
        // U-Boot sends its last ACK once and then stops listening: when the loss took it, the
        // server cannot know the board has the file, must not say it finished, and resends the
        // last block (to no one) until it gives up.
        const QRegularExpression progress("Download of " + name + "[^\n]*?: (\\d+) of " + size +
                                          " bytes");
        qint64 nAcknowledged = 0;
        for (const QRegularExpressionMatch& m : progress.globalMatch(log))
            nAcknowledged = std::max(nAcknowledged, m.captured(1).toLongLong());
        EXPECT_GE(nAcknowledged, download.image.size - 8 * 1468) << log.right(3000).toStdString();
        EXPECT_FALSE(log.contains(lh::boot::DownloadLine(name, " finished")));
        return;
    }
    ASSERT_TRUE(finished.hasMatch()) << log.right(3000).toStdString();
    EXPECT_TRUE(QRegularExpression("Options for " + name + ": [^\n]*" + download.options)
                    .match(log)
                    .hasMatch())
        << log.left(3000).toStdString();
    // The loss really happened: the server had to send some blocks again.
    if (download.lossPercent > 0) {
        EXPECT_GT(finished.captured(1).toInt(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, UBootTftp, testing::ValuesIn(DOWNLOADS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A board that stops asking half-way (its link goes dead in the middle of a download, and
// U-Boot ends at its first timeout) has not been served: the server must say the download was
// given up, never that it finished.
TEST_F(UBootTftp, BoardThatGivesUpIsNotCountedAsServed) {
    Bench& bench = *s_bench;
    const std::string slow = std::string(BOOT_LOSS_DIR) + "/loss10.o";
    const std::string dead = std::string(BOOT_LOSS_DIR) + "/loss100.o";
    std::string whyNot;
    if (!QFile::exists(QString::fromStdString(slow)) || !QFile::exists(QString::fromStdString(dead)))
        GTEST_SKIP() << "the loss classifiers were not built (clang missing at build time)";
    ASSERT_TRUE(bench.Command("setenv tftpblocksize 512; setenv tftpwindowsize 1; "
                              "setenv tftptimeoutcountmax 0",
                              10s));
    // Through 10 % loss the download takes seconds: time enough to cut the link in its middle.
    if (!bench.net->SetLoss(slow, whyNot))
        GTEST_SKIP() << "this kernel takes no loss classifier on a tap device: " << whyNot;
    const qsizetype logFrom = bench.server.LogSize();
    bench.board.SendLine("tftpboot 0x40400000 " + QByteArray(IMAGE_4M.name));
    // The card's name ("virtio-net#32") has a '#' too: the download's own come after "Loading:".
    const bool bStarted = bench.board.WaitFor("Loading:", 60s).has_value() &&
                          bench.board.WaitFor("#", 60s).has_value();
    ASSERT_TRUE(bench.net->SetLoss(dead, whyNot)) << whyNot;
    const auto fetched = bench.board.WaitFor("\n=> ", 60s);
    bench.atPrompt = fetched.has_value();
    bench.net->SetLoss("", whyNot);
    ASSERT_TRUE(bStarted && fetched) << bench.board.Transcript().right(4000).toStdString();
    ASSERT_TRUE(bench.Command("setenv tftptimeoutcountmax 10", 10s));
    ASSERT_TRUE(fetched->contains("Retry count exceeded")) << fetched->toStdString();

    const auto givenUp = bench.server.WaitForLog(
        lh::boot::DownloadLine(IMAGE_4M.name, " given up[^\n]*: (\\d+) of 4194304 bytes"),
        logFrom, 150s);
    const QString log = bench.server.Log(logFrom);
    ASSERT_TRUE(givenUp.hasMatch()) << bench.server.Log().right(3000).toStdString() << "\n"
                                    << bench.board.Transcript().right(2000).toStdString();
    EXPECT_LT(givenUp.captured(1).toLongLong(), 4194304);
    EXPECT_FALSE(log.contains(lh::boot::DownloadLine(IMAGE_4M.name, " finished")))
        << log.right(3000).toStdString();
}

} // namespace
