#include "finderfixtures.h"
#include "listfinder.h"
#include "memoryunittree.h"
#include "unitlist.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace lumvard {
namespace {

TEST(MemoryTree, LinesInTreeOrderWithIndentedChildren) {
    UnitList list;
    MemoryUnitTree tree;
    MergeReply(list, tree, MakeReply(9, "late", ""));
    MergeReply(list, tree, MakeInterface(0x20, 1));
    MergeReply(list, tree, MakeInterface(0x20, 2));
    MergeReply(list, tree, MakeReply(3, "early", "d"));
    const std::vector<std::string> expected = {
        "IP=010.001.002.009  MAC=02:50:C2:00:00:09  late  ",
        "IP=010.001.002.001  MAC=02:50:C2:00:20:01  grouped  several ports",
        "  IP=010.001.002.001  MAC=02:50:C2:00:20:01  grouped  several ports",
        "  IP=010.001.002.002  MAC=02:50:C2:00:20:02  grouped  several ports",
        "IP=010.001.002.003  MAC=02:50:C2:00:00:03  early  d",
    };
    EXPECT_EQ(tree.Lines(), expected);
    ASSERT_NE(tree.Caret(), nullptr);
    EXPECT_EQ(tree.Caret(), tree.Roots().front().get());
    tree.DeleteAllItems();
}

TEST(MemoryTree, JsonNestsTheInterfacesOfAGroup) {
    UnitList list;
    MemoryUnitTree tree;
    MergeReply(list, tree, MakeInterface(0x20, 1));
    UnitReply wifi = MakeInterface(0x20, 2, INTERFACE_TYPE_WIFI);
    wifi.senderAddress = Ipv4FromOctets(192, 168, 7, 2);
    wifi.record.setTftpFile("SSID:net,WEP:k");
    wifi.record.setBaudRate(115200);
    MergeReply(list, tree, wifi);

    const QJsonObject group = ItemToJson(*tree.Roots().front());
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
    EXPECT_EQ(record["tftpFile"].toString(), "SSID:net,WEP:*");
    EXPECT_EQ(ItemToJson(*tree.Roots().front())["interfaces"][1]["record"]["tftpFile"],
              "SSID:net,WEP:*");
    EXPECT_EQ(UnitToJson(*tree.Roots().front()->node, true)["interfaces"][1]["record"]["tftpFile"],
              "SSID:net,WEP:k");
    EXPECT_EQ(record["baudRate"].toInt(), 115200);
    EXPECT_EQ(record["interfaceType"].toInt(), 1);
    EXPECT_EQ(record["extMarker"].toInt(), 0xAA);
    EXPECT_EQ(record["unitMac"].toString(), "02:50:C2:00:20:00");
    EXPECT_FALSE(second.contains("interfaces"));
    tree.DeleteAllItems();
}

} // namespace
} // namespace lumvard
