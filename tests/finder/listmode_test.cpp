/*
 * Checks what --list prints from a CUnitModel: sorted text lines with interfaces indented, JSON
 * with interfaces nested and the WiFi key masked, and boot-check results appended to each line. A
 * CListFinder is then run twice over one data folder, so the second run remembers a unit that
 * stopped answering.
 */
#include "bootcheckexport.h"
#include "finderfixtures.h"
#include "listfinder.h"
#include "unitexport.h"
#include "unitlist.h"
#include "unitmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace lumvard {
namespace {

// --list prints the window's model: the units in the finder's order, an interface's line
// indented under its unit.
TEST(ListFromTheModel, SortedLinesWithIndentedInterfaces) {
    CUnitModel model;
    model.Merge(MakeReply(9, "late", ""));
    model.Merge(MakeInterface(0x20, 1));
    model.Merge(MakeInterface(0x20, 2));
    model.Merge(MakeReply(3, "early", "d"));
    // The empty last entry is the tail after the final line break. "late" has an empty
    // description, which leaves two trailing spaces.
    const QStringList expected = {
        "IP=10.1.2.1  MAC=02:50:C2:00:20:01  grouped  several ports",
        "  IP=10.1.2.1  MAC=02:50:C2:00:20:01  grouped  several ports",
        "  IP=10.1.2.2  MAC=02:50:C2:00:20:02  grouped  several ports",
        "IP=10.1.2.3  MAC=02:50:C2:00:00:03  early  d",
        "IP=10.1.2.9  MAC=02:50:C2:00:00:09  late  ",
        "",
    };
    EXPECT_EQ(ListTextWithBoot(model.SortedRoots()).split('\n'), expected)
        << ListTextWithBoot(model.SortedRoots()).toStdString();
}

TEST(ListFromTheModel, JsonNestsTheInterfacesOfAGroup) {
    CUnitModel model;
    model.Merge(MakeInterface(0x20, 1));
    // This interface differs from the first by its WiFi type and by a sender address unlike its
    // record address. The test expects it to be unconfirmed with state image 5.
    UnitReply wifi = MakeInterface(0x20, 2, INTERFACE_TYPE_WIFI);
    wifi.senderAddress = Ipv4FromOctets(192, 168, 7, 2);
    wifi.record.setTftpFile("SSID:net,WEP:k");
    wifi.record.setBaudRate(115200);
    model.Merge(wifi);

    // The group object takes its address, MAC, name and description from the first interface, host
    // 1.
    const QJsonObject group = UnitToJson(*model.Roots().front());
    EXPECT_EQ(group["stateImage"].toInt(), 1);
    EXPECT_EQ(group["address"].toString(), "10.1.2.1");
    EXPECT_EQ(group["mac"].toString(), "02:50:C2:00:20:01");
    EXPECT_EQ(group["name"].toString(), "grouped");
    EXPECT_EQ(group["description"].toString(), "several ports");
    EXPECT_TRUE(group["confirmed"].toBool());
    const QJsonArray interfaces = group["interfaces"].toArray();
    ASSERT_EQ(interfaces.size(), 2);
    const QJsonObject second = interfaces[1].toObject();
    EXPECT_EQ(second["sender"].toString(), "192.168.7.2");
    EXPECT_FALSE(second["confirmed"].toBool());
    EXPECT_EQ(second["stateImage"].toInt(), 5);
    EXPECT_EQ(second["address"].toString(), "10.1.2.2");
    const QJsonObject record = second["record"].toObject();
    // The key is masked by default. Passing true to UnitToJson gives it back in the clear.
    EXPECT_EQ(record["tftpFile"].toString(), "SSID:net,WEP:********");
    EXPECT_EQ(UnitToJson(*model.Roots().front())["interfaces"][1]["record"]["tftpFile"],
              "SSID:net,WEP:********");
    EXPECT_EQ(UnitToJson(*model.Roots().front(), true)["interfaces"][1]["record"]["tftpFile"],
              "SSID:net,WEP:k");
    EXPECT_EQ(record["baudRate"].toInt(), 115200);
    // The WiFi type and EXT_MARKER_VALID come out as the numbers 1 and 0xAA.
    EXPECT_EQ(record["interfaceType"].toInt(), 1);
    EXPECT_EQ(record["extMarker"].toInt(), 0xAA);
    EXPECT_EQ(record["unitMac"].toString(), "02:50:C2:00:20:00");
    // Only the group carries an "interfaces" array. Its entries do not nest further.
    EXPECT_FALSE(second.contains("interfaces"));
}

// --list --check-boot: the lines of --list (sorted, plain dotted, UTF-8) with the result after
// them; a Latin-1 file name with a control character reads as UTF-8 text and stays on its line.
TEST(ListFromTheModel, BootCheckedListIsTheSortedListWithTheResultAfterEachLine) {
    CUnitModel model;
    model.Merge(MakeReply(9, "K\xe4se", "d"));
    model.Merge(MakeReply(3, "early", "d"));
    // Row 0 of the model is the first unit merged, host 9, while the sorted output puts it second.
    UnitNode& late = *model.NodeAt(model.index(0, 0));
    late.m_boot.state = BootCheckState::FileNotFound;
    late.m_boot.server = Ipv4FromOctets(10, 1, 2, 1);
    // The file name holds a Latin-1 'ö' and a BEL byte. The list shows the 'ö' as UTF-8 and the
    // BEL as "\x07", so the result stays on its unit's line.
    late.m_boot.file = "b\xf6\x07t.bin";
    late.m_boot.errorCode = 1;
    late.m_boot.serverMessage = "File not found";

    const QStringList lines = ListTextWithBoot(model.SortedRoots()).split(QLatin1Char('\n'));
    // The three parts are two unit lines and the empty tail after the final line break.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "IP=10.1.2.3  MAC=02:50:C2:00:00:03  early  d");
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("IP=10.1.2.9  MAC=02:50:C2:00:00:09  "
                                                      "K\xc3\xa4se  d")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("  boot: b\xc3\xb6\\x07t.bin: not found on "
                                                    "10.1.2.1 (\"File not found\")")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");

    const QJsonObject boot = UnitToJson(late)["boot"].toObject();
    // JSON keeps the BEL byte as a raw character in the file name, while the 'ö' is decoded from
    // Latin-1.
    EXPECT_EQ(boot["file"].toString(), QString::fromUtf8("b\xc3\xb6\x07t.bin"));
    EXPECT_EQ(boot["result"].toString(), "fileNotFound");
}

} // namespace
} // namespace lumvard

namespace lumvard {
namespace {

// `lumvard --list` remembers too: a second run lists the unit switched off since the first one
// with --remembered, marked, and --json names what changed for each unit.
class RememberingList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Every address points at localhost and the relay port at a socket bound here, so a run
        // needs no real network.
        ASSERT_TRUE(m_relay.bind(QHostAddress::LocalHost, 0));
        m_settings.port = 0;
        m_settings.bindAddress = QHostAddress::LocalHost;
        m_settings.broadcastAddress = QHostAddress::LocalHost;
        m_settings.relayPort = m_relay.localPort();
    }

    // One search in which the units `hosts` answer.
    std::unique_ptr<CListFinder> Run(std::initializer_list<std::uint8_t> hosts) {
        auto finder = std::make_unique<CListFinder>(m_settings, 20);
        // Each run in a test uses the same data folder, which is what lets the second run remember
        // the first.
        finder->SetDataFolder(m_dir.path());
        EXPECT_TRUE(finder->Start());
        for (const std::uint8_t host : hosts) {
            const UnitReply reply = MakeReply(host, host == 5 ? "pump" : "valve");
            const auto bytes = BuildReply(reply.record, reply.name, reply.description);
            // Replies are passed straight to HandleDatagram rather than sent over a socket. Host 5
            // is named "pump" and every other host "valve".
            finder->HandleDatagram(bytes.data(), bytes.size(), reply.senderAddress, {});
        }
        // The finder is polled for up to 5 s until IsDone turns true.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finder->IsDone(); }, 5000));
        return finder;
    }

    QTemporaryDir m_dir;
    QUdpSocket m_relay;
    VelmoraSettings m_settings;
};

TEST_F(RememberingList, TheSecondRunListsTheUnitSwitchedOffMarked) {
    const auto first = Run({5, 6});
    EXPECT_EQ(first->Json()[0].toObject()["events"].toArray()[0].toObject()["event"].toString(),
              "appeared");
    const auto second = Run({5});
    // Without an argument Text lists only the units that answered. Text(true) also adds the
    // remembered missing unit after them.
    EXPECT_EQ(second->Text(), "IP=10.1.2.5  MAC=02:50:C2:00:00:05  pump  desc\n");
    const QStringList lines = second->Text(true).split('\n');
    ASSERT_EQ(lines.size(), 3) << second->Text(true).toStdString();
    EXPECT_TRUE(lines[1].startsWith("IP=10.1.2.6  MAC=02:50:C2:00:00:06  valve  desc  [missing "
                                    "since "))
        << lines[1].toStdString();
    // With the second argument set, the JSON includes the missing valve as the second entry.
    const QJsonArray units = second->Json(false, true);
    ASSERT_EQ(units.size(), 2);
    const QJsonObject valve = units[1].toObject();
    EXPECT_TRUE(valve["missing"].toBool());
    EXPECT_TRUE(valve["state"].toString().startsWith("missing since "));
    EXPECT_EQ(valve["events"].toArray()[0].toObject()["event"].toString(), "wentMissing");
    // The pump answered in both runs, so it has no events and no "missing" key.
    EXPECT_EQ(units[0].toObject()["events"].toArray().size(), 0);
    EXPECT_FALSE(units[0].toObject().contains("missing"));
    // Csv(true) also carries the missing state of the valve.
    EXPECT_TRUE(second->Csv(true).contains(",missing since "));
    EXPECT_TRUE(second->MemoryProblems().isEmpty());
}

} // namespace
} // namespace lumvard
