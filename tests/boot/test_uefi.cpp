// A PC's UEFI firmware (OVMF, in an emulated x86 machine) boots from the network with its own
// network stack: a DHCP-only dnsmasq names an EFI boot file for its client architecture, the
// firmware asks our server for the file's size and aborts that request, then fetches the file in
// 1468-byte blocks with a window of 4 and runs it. The file is SYSLINUX for EFI, which loads
// ldlinux.e64 and its per-MAC configuration from our server; the configuration's title must
// reach the serial console, and the server must log every file whole and the probe as a probe.

#include "BootNetwork.h"
#include "BootServer.h"
#include "DhcpServer.h"
#include "SerialConsole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lh::boot::BootNetwork;
using lh::boot::BootServer;
using lh::boot::DhcpServer;
using lh::boot::DownloadLine;
using lh::boot::SerialConsole;

constexpr const char* QEMU = "/usr/bin/qemu-system-x86_64";
constexpr const char* DNSMASQ = "/usr/sbin/dnsmasq";
constexpr const char* OVMF_CODE = "/usr/share/OVMF/OVMF_CODE.fd";
constexpr const char* OVMF_VARS = "/usr/share/OVMF/OVMF_VARS.fd";
constexpr const char* SYSLINUX_EFI = "/usr/lib/SYSLINUX.EFI/efi64/syslinux.efi";
constexpr const char* LDLINUX_E64 = "/usr/lib/syslinux/modules/efi64/ldlinux.e64";
constexpr const char* BOOT_FILE = "bootx64.efi";
constexpr const char* MAC = "52:54:00:12:34:58";
constexpr const char* CONFIG = "pxelinux.cfg/01-52-54-00-12-34-58";

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives the title the configuration says, or nothing when the root could not be laid out.
QByteArray LayOutBootRoot(const QString& root) {
    const QByteArray title = "Halvex UEFI bench " + QByteArray::number(::getpid());
    // No timeout: SYSLINUX waits at its prompt, so the console stays quiet after the title.
    const QByteArray config = "SERIAL 0 115200\nCONSOLE 0\nPROMPT 1\nTIMEOUT 0\nSAY " + title +
                              "\nDEFAULT local\nLABEL local\n  LOCALBOOT 0\n";
    const bool laidOut =
        QDir(root).mkpath("pxelinux.cfg") && QFile::copy(SYSLINUX_EFI, root + "/" + BOOT_FILE) &&
        QFile::copy(LDLINUX_E64, root + "/ldlinux.e64") && WriteFile(root + "/" + CONFIG, config);
    return laidOut ? title : QByteArray();
}

// The firmware keeps its variables in a writable copy of the store of the package.
QStringList Firmware(const BootNetwork& net, const QString& vars) {
    // No disk and no CD-ROM, so the network is the first boot option; no option ROM on the card,
    // so the firmware's own DHCP and TFTP do the work instead of iPXE's.
    return lh::boot::InNamespace(
               net, {QEMU,       "-nodefaults",
                     "-machine", "q35",
                     "-m",       "256",
                     "-boot",    "n",
                     "-display", "none",
                     "-serial",  "stdio",
                     "-monitor", "none",
                     "-device",  std::string("virtio-net-pci,netdev=n0,romfile=,mac=") + MAC,
                     "-netdev",  "tap,id=n0,ifname=tap0,script=no,downscript=no",
                     "-drive",   std::string("if=pflash,format=raw,readonly=on,file=") + OVMF_CODE})
           << "-drive"
           << "if=pflash,format=raw,file=" + vars;
}

// Every end the server logged for a download of name, other than a size probe's: the outcome and
// the counts of bytes.
QStringList Ends(const QString& log, const QString& name) {
    QStringList ends;
    auto it = DownloadLine(name, R"( ((?!size asked only)[a-z][^:]*: \d+ of \d+ bytes))")
                  .globalMatch(log);
    while (it.hasNext())
        ends << it.next().captured(1);
    return ends;
}

// The size probe comes first and is logged as one; then the download, and SYSLINUX's own order,
// each file whole, with what the firmware asked for. Through loss, the firmware's abort of the
// probe or its last ACK of a file can be lost: it has what it wanted and goes on, and the server,
// which cannot know, keeps that transfer open until the client's silence ends it. So there a
// transfer may have no end yet, or end given up, but no other end than the whole file.
void ExpectFetchedInOrder(const QString& log, const QString& root, bool lossy) {
    const qsizetype probe = log.indexOf(DownloadLine(BOOT_FILE, " started"));
    const qsizetype boot = log.indexOf(DownloadLine(BOOT_FILE, " started"), probe + 1);
    const qsizetype ldlinux = log.indexOf(DownloadLine("ldlinux.e64", " started"));
    const qsizetype config = log.indexOf(DownloadLine(CONFIG, " started"));
    EXPECT_GE(probe, 0) << log.toStdString();
    EXPECT_GT(boot, probe) << log.toStdString();
    EXPECT_GT(ldlinux, boot) << log.toStdString();
    EXPECT_GT(config, ldlinux) << log.toStdString();
    if (!lossy) {
        EXPECT_TRUE(log.contains(DownloadLine(BOOT_FILE, " size asked only"))) << log.toStdString();
    }
    EXPECT_TRUE(log.contains(QString("Options for %1: blksize 1468, windowsize 4").arg(BOOT_FILE)))
        << log.toStdString();
    for (const char* name : {BOOT_FILE, "ldlinux.e64", CONFIG}) {
        const qint64 size = QFileInfo(root + "/" + name).size();
        const QString whole = QString("finished: %1 of %1 bytes").arg(size);
        const QStringList ends = Ends(log, name);
        if (lossy) {
            for (const QString& end : ends)
                EXPECT_TRUE(end == whole || end.startsWith("given up, the peer was silent: "))
                    << name << ": " << end.toStdString() << "\n"
                    << log.toStdString();
        } else {
            EXPECT_EQ(ends, QStringList{whole}) << name << "\n" << log.toStdString();
        }
    }
}

// Loss is on the tap each way from the start, DHCP included.
struct Network {
    const char* name;
    int lossPercent;
    std::chrono::seconds limit;
};

void PrintTo(const Network& network, std::ostream* out) {
    *out << network.name;
}

const Network NETWORKS[] = {
    {"Lossless", 0, 120s},
    {"Loss5EachWay", 5, 200s},
};

class UefiBoot : public ::testing::TestWithParam<Network> {};

TEST_P(UefiBoot, FirmwareLoadsSyslinuxItsLdlinuxAndItsConfiguration) {
    const Network& network = GetParam();
    for (const char* needed : {QEMU, DNSMASQ, OVMF_CODE, OVMF_VARS, SYSLINUX_EFI, LDLINUX_E64}) {
        if (!QFile::exists(needed))
            GTEST_SKIP() << needed << " is missing (packages qemu-system-x86, ovmf, dnsmasq-base, "
                         << "syslinux-efi, syslinux-common)";
    }
    std::string reason;
    const auto net = BootNetwork::Create("10.79.0", reason);
    if (!net)
        GTEST_SKIP() << reason;
    if (network.lossPercent > 0) {
        const std::string object =
            std::string(BOOT_LOSS_DIR) + "/loss" + std::to_string(network.lossPercent) + ".o";
        if (!QFile::exists(QString::fromStdString(object)))
            GTEST_SKIP() << object << " is missing (package clang)";
        ASSERT_TRUE(net->SetLoss(object, reason)) << reason;
    }
    QTemporaryDir root;
    QTemporaryDir scratch;
    const QByteArray title = LayOutBootRoot(root.path());
    ASSERT_FALSE(title.isEmpty()) << "cannot lay out the boot root in "
                                  << root.path().toStdString();
    const QString vars = scratch.filePath("vars.fd");
    ASSERT_TRUE(QFile::copy(OVMF_VARS, vars) &&
                QFile::setPermissions(vars, QFile::ReadOwner | QFile::WriteOwner));

    BootServer server;
    QString whyNot;
    ASSERT_TRUE(server.Start(*net, root.path(), whyNot)) << whyNot.toStdString();
    DhcpServer dhcp;
    // Client architecture 7 is an x64 UEFI machine; a PC's BIOS ROM (0) would get no file.
    const QString efiBoot = QString("--dhcp-boot=tag:efi,%1,,%2")
                                .arg(BOOT_FILE, QString::fromStdString(net->Address(1)));
    ASSERT_TRUE(dhcp.Start(*net, {"--dhcp-match=set:efi,option:client-arch,7", efiBoot}, whyNot))
        << whyNot.toStdString();
    SerialConsole pc;
    ASSERT_TRUE(pc.Start(Firmware(*net, vars), whyNot)) << whyNot.toStdString();

    // SYSLINUX says the title and then waits at its prompt for ever.
    const bool titleShown = pc.WaitForOnScreen(title, network.limit);
    // The server logs a transfer's end when the last acknowledgement arrives.
    server.WaitForLog(DownloadLine(CONFIG, " finished"), 0, 10s);
    const QString log = server.Log();
    ASSERT_TRUE(titleShown) << "console:\n"
                            << pc.Screen().right(3000).toStdString() << "\nDHCP:\n"
                            << dhcp.Log().right(2000).toStdString() << "\nserver:\n"
                            << log.right(3000).toStdString();
    ExpectFetchedInOrder(log, root.path(), network.lossPercent > 0);
}

INSTANTIATE_TEST_SUITE_P(Networks, UefiBoot, ::testing::ValuesIn(NETWORKS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
