// What leaves the finder as a file or on standard output: no byte that a terminal runs, no cell
// that a spreadsheet runs, no WiFi key unless asked for, addresses without leading zeros.

#include "finderfixtures.h"
#include "listfinder.h"
#include "unitexport.h"
#include "unitlist.h"
#include "unitmodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumvard {
namespace {

// Every C0 control but NUL (which ends the text on the wire), DEL and every C1 control.
std::string EveryControlByte() {
    // Collects the 31 C0 bytes 1 to 0x1F, DEL and the 32 C1 bytes 0x80 to 0x9F, which makes 64
    // bytes in all. That is the length the JSON test checks.
    std::string bytes;
    for (int c = 1; c < 0x20; ++c)
        bytes += static_cast<char>(c);
    bytes += '\x7f';
    for (int c = 0x80; c < 0xA0; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

// Bytes a terminal acts on, in UTF-8 output: C0 (line ends allowed where asked), DEL, C1.
bool HasControl(const QByteArray& text, bool lineEnds) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // With lineEnds set, only LF and CR pass, so CSV's CRLF row ends and JSON line breaks are
        // allowed. Tab and every other C0 byte still count as a control.
        if ((byte < 0x20 && !(lineEnds && (byte == '\n' || byte == '\r'))) || byte == 0x7F)
            return true;
        // In UTF-8 a C1 control U+0080 to U+009F is written as C2 80 to C2 9F, so a C2 byte
        // followed by anything under 0xA0 counts. C2 A0, the no-break space, and every character
        // above it pass.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// Four units share one model: a name starting with '=' whose description holds every control byte,
// names starting with '+' and '@', and a WiFi unit with a key. The CSV test expects hosts 50, 51
// and 52 on rows 1 to 3.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        UnitReply formula = MakeReply(50, "=HYPERLINK(\"http://x\",\"y\")", EveryControlByte());
        model.Merge(formula);
        model.Merge(MakeReply(51, "+1", "-2"));
        model.Merge(MakeReply(52, "@SUM(A1)", "plain"));
        UnitReply wifi = MakeReply(8, "mast", "roof");
        wifi.record.setInterfaceType(INTERFACE_TYPE_WIFI);
        // The key after "WEP:" is what the masking test looks for. The SSID part must survive the
        // masking.
        wifi.record.setTftpFile("SSID:workshop,WEP:secret-key");
        model.Merge(wifi);
        roots = model.Roots();
    }

    // This helper uses EXPECT rather than ASSERT because a fatal gtest assertion cannot sit in a
    // function that returns a value. If the save fails, the read gives nothing and the caller's
    // comparison fails too.
    QByteArray Saved(const char* file, bool showKeys = false) {
        QString error;
        EXPECT_TRUE(SaveUnits(dir.filePath(file), roots, error, showKeys)) << error.toStdString();
        QFile saved(dir.filePath(file));
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        return saved.readAll();
    }

    CUnitModel model;
    UnitRoots roots;
    QTemporaryDir dir;
};

TEST_F(Exports, CsvEscapesControlsAndNeutralisesFormulas) {
    const QByteArray csv = UnitsToCsv(roots).toUtf8();
    // The file SaveUnits writes must match UnitsToCsv byte for byte. The .csv name yields the CSV
    // text, just as .json yields the JSON text below.
    EXPECT_EQ(Saved("units.csv"), csv);
    EXPECT_FALSE(HasControl(csv, true));
    const QList<QByteArray> lines = csv.split('\n');
    // The text ends in a line break, so splitting on LF leaves an empty last part after the fourth
    // unit.
    ASSERT_EQ(lines.size(), 6); // header, four units, the end
    for (const QByteArray& line : lines.mid(0, 5))
        EXPECT_TRUE(line.endsWith('\r'));
    // The '=' name gets a leading apostrophe and is quoted because it holds quotes and commas,
    // with each inner quote doubled. The control bytes in the description turn into backslash
    // escapes such as \x01.
    EXPECT_TRUE(
        lines[1].startsWith("unit,10.1.2.50,02:50:C2:00:00:32,\"'=HYPERLINK(\"\"http://x\"\","
                            "\"\"y\"\")\",\\x01\\x02"))
        << lines[1].toStdString();
    // Tab, LF and CR get their short escapes, while VT, FF and SO are written in hex.
    EXPECT_TRUE(lines[1].contains("\\t\\n\\x0B\\x0C\\r\\x0E"));
    // ESC becomes \e, and DEL and the C1 bytes are written in hex too.
    EXPECT_TRUE(lines[1].contains("\\e\\x1C\\x1D\\x1E\\x1F\\x7F\\x80\\x81"));
    // '+' and '-' at the start of a field are neutralised with an apostrophe in the same way as
    // '='.
    EXPECT_TRUE(lines[2].startsWith("unit,10.1.2.51,02:50:C2:00:00:33,'+1,'-2,"));
    EXPECT_TRUE(lines[3].startsWith("unit,10.1.2.52,02:50:C2:00:00:34,'@SUM(A1),plain,"));
}

TEST_F(Exports, JsonKeepsTheTextButSendsNoControlToATerminal) {
    const QByteArray json = JsonText(UnitsToJson(roots));
    EXPECT_EQ(Saved("units.json"), json);
    // The raw control bytes may appear only as JSON escapes, since parsing below still gives back
    // all 64 of them.
    EXPECT_FALSE(HasControl(json, true));
    QJsonParseError error{};
    const QJsonArray units = QJsonDocument::fromJson(json, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_EQ(units.size(), 4);
    // Not valid UTF-8 (the C1 bytes), so read as Latin-1: every byte one character.
    const QString description = units[0]["description"].toString();
    ASSERT_EQ(description.size(), 64);
    for (qsizetype i = 0; i < description.size(); ++i)
        EXPECT_EQ(description[i].unicode(),
                  static_cast<unsigned char>(EveryControlByte()[static_cast<std::size_t>(i)]));
    // Unlike the CSV, the JSON keeps a formula-like name as it is, with no apostrophe.
    EXPECT_EQ(units[0]["name"].toString(), "=HYPERLINK(\"http://x\",\"y\")");
}

TEST_F(Exports, TheWifiKeyIsMaskedUnlessAskedFor) {
    const struct {
        const char* what;
        QByteArray text;
        bool clear;
    } cases[] = {
        {"--json", JsonText(UnitsToJson(roots)), false},
        {"Save list (JSON)", Saved("units.json"), false},
        {"--json --show-keys", JsonText(UnitsToJson(roots, true)), true},
        {"Save list, started with --show-keys", Saved("keys.json", true), true},
        {"CSV", Saved("units.csv"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text.contains("secret-key"), c.clear) << c.what;
        // Only the JSON cases, which start with '[', are checked for the masked form. The closing
        // quote proves that the mask ends the value. For the CSV the test only checks that the key
        // is absent.
        if (!c.clear && c.text.startsWith('[')) {
            EXPECT_TRUE(c.text.contains("SSID:workshop,WEP:********\"")) << c.what;
        }
    }
    EXPECT_EQ(MaskWifiKey("no key here"), "no key here");
    // Whatever the key's length, the mask is the same.
    for (const char* field : {"x,SSID:a,WEP:k", "x,SSID:a,WEP:k,l", "x,SSID:a,WEP:0123456789abcdef",
                              "x,SSID:a,WEP:********"})
        EXPECT_EQ(MaskWifiKey(field), "x,SSID:a,WEP:********") << field;
}

TEST(ListLines, PlainAddressesNamesInUtf8AndMarkers) {
    CUnitModel model;
    UnitReply kitchen = MakeReply(10,
                                  "K\xc3\xbc"
                                  "che",
                                  "\xe2\x82\xac");
    // Octets of two and three digits are what show the difference between the zero-padded label
    // and the plain list line. Record and sender are given the same address.
    kitchen.record.setIpAddress(Ipv4FromOctets(192, 168, 10, 50));
    kitchen.senderAddress = kitchen.record.ipAddress();
    model.Merge(kitchen);
    // "Gr\xfc\xdfe" is Latin-1 and not valid UTF-8. The list line below shows it re-encoded as
    // UTF-8, with the empty description leaving two trailing spaces.
    UnitReply latin = MakeReply(11,
                                "Gr\xfc\xdf"
                                "e",
                                "");
    model.Merge(latin);
    const UnitNode& first = *model.List().First();
    // The tree keeps its label; the list prints addresses that ping and ssh read right.
    EXPECT_EQ(FormatLabel(first), "IP=192.168.010.050  MAC=02:50:C2:00:00:0A  K\xc3\xbc"
                                  "che  \xe2\x82\xac");
    EXPECT_EQ(FormatListLine(first), "IP=192.168.10.50  MAC=02:50:C2:00:00:0A  K\xc3\xbc"
                                     "che  \xe2\x82\xac");
    // In JSON the UTF-8 name decodes to the same text the list line prints.
    EXPECT_EQ(UnitToJson(first)["name"].toString(), QString::fromUtf8("K\xc3\xbc"
                                                                      "che"));
    EXPECT_EQ(FormatListLine(*first.m_pNext),
              "IP=10.1.2.11  MAC=02:50:C2:00:00:0B  Gr\xc3\xbc\xc3\x9f"
              "e  ");
}

} // namespace
} // namespace lumvard
