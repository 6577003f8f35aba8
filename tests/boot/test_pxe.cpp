// A PC's PXE ROM (iPXE, in an emulated x86 machine) gets its address and boot file name from a
// DHCP-only dnsmasq, then loads PXELINUX, its ldlinux.c32 and its per-MAC configuration from our
// server by their exact names; the configuration's text must reach the machine's serial console.
// The configuration names its DISPLAY file in upper case, as configurations written on other
// systems do: the case fallback serves the lower-case file on disk.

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
using lh::boot::InNamespace;
using lh::boot::SerialConsole;

constexpr const char* QEMU = "/usr/bin/qemu-system-x86_64";
constexpr const char* DNSMASQ = "/usr/sbin/dnsmasq";
constexpr const char* PXELINUX = "/usr/lib/PXELINUX/pxelinux.0";
constexpr const char* LDLINUX = "/usr/lib/syslinux/modules/bios/ldlinux.c32";
constexpr const char* ROM = "/usr/lib/ipxe/qemu/pxe-e1000.rom";
constexpr const char* MAC = "52:54:00:12:34:56";
constexpr const char* CONFIG = "pxelinux.cfg/01-52-54-00-12-34-56";
constexpr const char* DISPLAYED = "TITLE.TXT"; // title.txt on disk

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The boot root as an administrator lays it out; gives the title the configuration says. The
// DISPLAY file's own text is the title with "displayed" before it.
QByteArray LayOutBootRoot(const QString& root) {
    const QByteArray title = "Halvex boot bench " + QByteArray::number(::getpid());
    QDir(root).mkpath("pxelinux.cfg");
    QFile::copy(PXELINUX, root + "/pxelinux.0");
    QFile::copy(LDLINUX, root + "/ldlinux.c32");
    // No timeout: PXELINUX waits at its prompt, so the console stays quiet after the title.
    // Without CONSOLE 0 the SAY and DISPLAY texts reach the video console only.
    WriteFile(root + "/" + CONFIG, "SERIAL 0 115200\nCONSOLE 0\nPROMPT 1\nTIMEOUT 0\nMENU TITLE " +
                                       title + "\nSAY " + title + "\nDISPLAY " + DISPLAYED +
                                       "\nDEFAULT local\n"
                                       "LABEL local\n  LOCALBOOT 0\n");
    WriteFile(root + "/title.txt", "displayed " + title + "\n");
    return title;
}

qsizetype FirstDownload(const QString& log, const QString& name) {
    return log.indexOf(lh::boot::DownloadLine(name, " started"));
}

// PXELINUX's own order, each file whole; the upper-case name served from the lower-case file.
void ExpectFetchedInOrder(const QString& log, const QString& root) {
    const qsizetype pxelinux = FirstDownload(log, "pxelinux.0");
    const qsizetype ldlinux = FirstDownload(log, "ldlinux.c32");
    const qsizetype config = FirstDownload(log, CONFIG);
    const qsizetype displayed = FirstDownload(log, DISPLAYED);
    EXPECT_GE(pxelinux, 0) << log.toStdString();
    EXPECT_GT(ldlinux, pxelinux) << log.toStdString();
    EXPECT_GT(config, ldlinux) << log.toStdString();
    EXPECT_GT(displayed, config) << log.toStdString();
    EXPECT_TRUE(log.contains(QString("%1 served from %2/title.txt").arg(DISPLAYED, root)))
        << log.toStdString();
    for (const char* name : {"pxelinux.0", "ldlinux.c32", CONFIG}) {
        const qint64 size = QFileInfo(root + "/" + name).size();
        EXPECT_TRUE(log.contains(
            lh::boot::DownloadLine(name, QString(" finished: %1 of %1 bytes").arg(size))))
            << name << "\n"
            << log.toStdString();
    }
}

TEST(PxeBoot, RomLoadsPxelinuxItsConfigurationAndAFileNamedInUpperCase) {
    for (const char* needed : {QEMU, DNSMASQ, PXELINUX, LDLINUX, ROM}) {
        if (!QFile::exists(needed))
            GTEST_SKIP() << needed << " is missing (packages qemu-system-x86, ipxe-qemu, "
                         << "dnsmasq-base, pxelinux, syslinux-common)";
    }
    std::string reason;
    const auto net = BootNetwork::Create("10.78.0", reason);
    if (!net)
        GTEST_SKIP() << reason;
    QTemporaryDir root;
    const QByteArray title = LayOutBootRoot(root.path());

    BootServer server;
    QString whyNot;
    ASSERT_TRUE(server.Start(*net, root.path(), whyNot)) << whyNot.toStdString();
    lh::boot::DhcpServer dhcp;
    ASSERT_TRUE(dhcp.Start(*net, {"--dhcp-boot=pxelinux.0,,10.78.0.1"}, whyNot))
        << whyNot.toStdString();
    SerialConsole pc;
    ASSERT_TRUE(pc.Start(
        InNamespace(*net, {QEMU, "-m", "256", "-boot", "n", "-display", "none", "-serial", "stdio",
                           "-monitor", "none", "-device", std::string("e1000,netdev=n0,mac=") + MAC,
                           "-netdev", "tap,id=n0,ifname=tap0,script=no,downscript=no"}),
        whyNot))
        << whyNot.toStdString();

    // The title comes before the prompt, and the prompt waits for ever.
    const auto beforePrompt = pc.WaitFor("boot:", 150s);
    const bool titleShown = beforePrompt && beforePrompt->contains(title);
    // The server logs a transfer's end when the last acknowledgement arrives.
    for (const char* name : {CONFIG, DISPLAYED})
        server.WaitForLog(lh::boot::DownloadLine(name, " finished"), 0, 10s);
    const QString log = server.Log();
    ASSERT_TRUE(titleShown) << "console:\n"
                            << pc.Transcript().right(3000).toStdString() << "\nDHCP:\n"
                            << dhcp.Log().right(2000).toStdString() << "\nserver:\n"
                            << log.right(3000).toStdString();

    EXPECT_TRUE(pc.Transcript().contains("displayed " + title))
        << "the DISPLAY file did not reach the console:\n"
        << pc.Transcript().right(3000).toStdString();
    ExpectFetchedInOrder(log, root.path());
}

} // namespace
