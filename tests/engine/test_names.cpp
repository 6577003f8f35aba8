// What a boot ROM's request is cleaned of, the folders named after a client, and the file a
// name means when only its case differs from the one on disk.

#include "CaseFallback.h"
#include "ClientFolders.h"
#include "RequestName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(RequestName, LeadingSlashesAndAJunkTailAreDroppedUnlessTurnedOff) {
    const struct {
        std::string strName;
        RequestNameRules rules;
        std::string strExpected;
    } cases[] = {
        {"/pxelinux.0", {}, "pxelinux.0"},
        {"\\\\boot\\x.img", {}, "boot\\x.img"},
        {"bootx64.efi\xFF", {}, "bootx64.efi"},
        {"a.bin\xFF\xFF\x01", {}, "a.bin"},
        {"caf\xC3\xA9", {}, "caf\xC3\xA9"}, // UTF-8 ends in a high byte
        {"/a\xFF", {false, true}, "/a"},
        {"/a\xFF", {true, false}, "a\xFF"},
        {"../x", {}, "../x"}, // left for the path builder to refuse
        {"//", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanRequestName(c.strName, c.rules), c.strExpected) << c.strName;
}

TEST(ClientFolders, MacAddressAndNameInTheDocumentedOrder) {
    ClientIdentity client;
    client.address = NetAddress{0x0A000007};
    client.mac = MacAddress{0x52, 0x54, 0x00, 0x12, 0x34, 0xAB};
    client.strUnitName = "bench-12";
    EXPECT_EQ(ClientFolderNames(client),
              (std::vector<std::string>{"01-52-54-00-12-34-ab", "52-54-00-12-34-ab", "10.0.0.7",
                                        "0A000007", "bench-12"}));

    // A name heard from the network names no folder unless it is one plain component.
    for (const char* pName : {"../etc", "a/b", "..", "", "x\ny"}) {
        client.strUnitName = pName;
        EXPECT_EQ(ClientFolderNames(client).size(), 4u) << pName;
    }
    client.mac.reset();
    client.strUnitName.clear();
    EXPECT_EQ(ClientFolderNames(client), (std::vector<std::string>{"10.0.0.7", "0A000007"}));
}

class CaseFallbackTest : public ::testing::Test {
protected:
    void Make(const QString& strRelative) {
        const QString strPath = m_dir.path() + '/' + strRelative;
        QDir().mkpath(QFileInfo(strPath).path());
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CaseLookup Find(const std::string& strName) {
        return FindIgnoringCase(m_dir.path().toStdString(), strName);
    }
    std::string Path(const std::string& strRelative) {
        return m_dir.path().toStdString() + '/' + strRelative;
    }
    QTemporaryDir m_dir;
};

TEST_F(CaseFallbackTest, AUniqueMatchIsFoundComponentByComponent) {
    Make("pxelinux.0");
    Make("pxelinux.cfg/01-52-54-00-12-34-56");
    EXPECT_EQ(Find("PXELINUX.0").strPath, Path("pxelinux.0"));
    EXPECT_EQ(Find("PXELINUX.CFG/01-52-54-00-12-34-56").strPath,
              Path("pxelinux.cfg/01-52-54-00-12-34-56"));
    EXPECT_EQ(Find("pxelinux.cfg/default").kind, CaseLookup::Kind::None);
}

TEST_F(CaseFallbackTest, TwoNamesThatDifferOnlyByCaseAreNoAnswer) {
    Make("Image");
    Make("IMAGE");
    const CaseLookup lookup = Find("image");
    EXPECT_EQ(lookup.kind, CaseLookup::Kind::Ambiguous);
    EXPECT_NE(lookup.strWhy.find("Image"), std::string::npos);
    EXPECT_NE(lookup.strWhy.find("IMAGE"), std::string::npos);
    // An exact name is no question of case.
    EXPECT_EQ(Find("IMAGE").strPath, Path("IMAGE"));
}

} // namespace
