// The simulated unit: its description file, whom it answers, and the program on loopback.

#include "discoverycodec.h"
#include "unitconfig.h"
#include "unitresponder.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace lumvard::unitsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One rejected description file: label names the test instance, text is the file, and error is the
// expected start of the message.
struct BadFileCase {
    const char* label;
    const char* text;
    const char* error; // expected "LINE: PATH: ..." start
};

// Makes gtest print the label instead of the raw bytes of the struct.
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.label;
}

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

// Only the start of the error is compared, so the wording after the line and field path may change
// freely.
TEST_P(BadFileTest, NamesLineAndField) {
    QString error;
    EXPECT_FALSE(ParseUnitConfig(GetParam().text, error).has_value());
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().error))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFileCase{"syntax",
                    "{\n  \"interfaces\": [\n    { \"address\": \"10.0.0.1\" }\n    {}\n]}", "4: "},
        BadFileCase{"notAnObject", "[1, 2]", "1: expected an object"},
        BadFileCase{"unknownTopField",
                    "{\n\"interfaces\": [{\"address\": \"10.0.0.1\"}],\n\"units\": 1}",
                    "3: units: unknown field"},
        BadFileCase{"noInterfaces", "{\n  \"interfaces\": []\n}",
                    "2: interfaces: expected an array"},
        BadFileCase{"missingAddress",
                    "{\"interfaces\": [\n {\"address\": \"10.0.0.1\"},\n {\"name\": \"x\"}\n]}",
                    "3: interfaces[1]: missing field \"address\""},
        BadFileCase{"badAddress",
                    "{\"interfaces\": [\n {\"address\": \"10.0.0.1\"},\n {\n  \"address\": "
                    "\"10.0.0.300\"\n }\n]}",
                    "4: interfaces[1].address: expected an IPv4 address"},
        BadFileCase{
            "badMac",
            "{\"interfaces\": [{\n \"address\": \"10.0.0.1\",\n \"record\": {\n  \"ipAddress\": "
            "\"10.0.0.1\",\n  \"mac\": \"02:50:C2:00:10\"\n }\n}]}",
            "5: interfaces[0].record.mac: expected a MAC address"},
        BadFileCase{
            "byteOutOfRange",
            "{\"interfaces\": [{\"address\": \"10.0.0.1\",\n \"record\": {\"bootDelay\": 256}}]}",
            "2: interfaces[0].record.bootDelay: expected a whole number from 0 to 255"},
        BadFileCase{
            "notWhole",
            "{\"interfaces\": [{\"address\": \"10.0.0.1\",\n \"record\": {\"baudRate\": 9600.5}}]}",
            "2: interfaces[0].record.baudRate: expected a whole number"},
        BadFileCase{
            "unknownRecordField",
            "{\"interfaces\": [{\"address\": \"10.0.0.1\",\n \"record\": {\n\"ssid\": \"x\"}}]}",
            "3: interfaces[0].record.ssid: unknown record field"},
        BadFileCase{"nameTooLong",
                    "{\"interfaces\": [{\"address\": \"10.0.0.1\",\n \"name\": "
                    "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                    "aaaaaaaaa\"}]}",
                    "2: interfaces[0].name: expected a text of at most 79"},
        BadFileCase{"ipv6", "{\"interfaces\": [{\"address\": \"::1\"}]}",
                    "1: interfaces[0].address: expected an IPv4 address"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UnitConfigTest, DefaultsAndFields) {
    QString error;
    const auto config = ParseUnitConfig(R"({"interfaces": [
        {"address": "192.168.9.10"},
        {"address": "192.168.9.11", "name": "n", "description": "d", "packetType": "0x41",
         "record": {"extMarker": "0xAA", "unitMac": "02-50-c2-00-00-0a", "mac": "02:50:C2:00:00:0B",
                    "ipAddress": "10.0.0.1", "secondAddress": "10.0.0.2", "baudRate": -1,
                    "recordLength": 5000, "interfaceType": 1, "tftpFile": "SSID:x,WEP:y",
                    "bootQuietly": 1}}]})",
                                        error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    ASSERT_EQ(config->interfaces.size(), 2u);

    const SimInterface& plain = config->interfaces[0];
    EXPECT_EQ(plain.address, QHostAddress("192.168.9.10"));
    EXPECT_EQ(plain.record.ipAddress(), Ipv4FromOctets(192, 168, 9, 10));
    EXPECT_EQ(plain.record.recordLength(), 148u);
    EXPECT_EQ(plain.record.netMask(), Ipv4FromOctets(255, 255, 255, 0));
    EXPECT_EQ(plain.record.mac(), (MacAddress{2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(plain.name, "unit-1");
    EXPECT_EQ(plain.description, "Simulated unit");
    EXPECT_NE(config->interfaces[1].record.mac(), plain.record.mac());

    const SimInterface& ext = config->interfaces[1];
    EXPECT_EQ(ext.packetType, 0x41);
    EXPECT_EQ(ext.record.extMarker(), 0xAA);
    EXPECT_EQ(ext.record.unitMac(), (MacAddress{2, 0x50, 0xC2, 0, 0, 0x0A}));
    EXPECT_EQ(ext.record.secondAddress(), Ipv4FromOctets(10, 0, 0, 2));
    EXPECT_EQ(ext.record.baudRate(), -1);
    EXPECT_EQ(ext.record.recordLength(), 5000u);
    EXPECT_EQ(ext.record.tftpFile(), "SSID:x,WEP:y");
    EXPECT_EQ(ext.record.bootQuietly(), 1);
    EXPECT_EQ(ext.name, "n");
}

TEST(UnitConfigTest, ExampleFileLoads) {
    QString error;
    // UNITSIM_EXAMPLE is a path macro given to the test; the example file is expected to hold four
    // interfaces.
    const auto config = LoadUnitConfig(QStringLiteral(UNITSIM_EXAMPLE), error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    EXPECT_EQ(config->interfaces.size(), 4u);
    EXPECT_FALSE(LoadUnitConfig(QStringLiteral("/nonexistent/units.json"), error).has_value());
    // A file that cannot be read gives an error starting with its path and a colon.
    EXPECT_TRUE(error.startsWith("/nonexistent/units.json: ")) << error.toStdString();
}

// Keeps the order in which Answering returns the interfaces, so the expected lists follow config
// order.
std::vector<std::string> Names(const std::vector<const SimInterface*>& answering) {
    std::vector<std::string> names;
    for (const SimInterface* sim : answering)
        names.push_back(sim->name);
    return names;
}

TEST(UnitResponderTest, AnswersQueriesAndUnlistedInterfaces) {
    QString error;
    // "b" answers from an address its record does not name: the finder lists it with bit 7 set.
    const auto config = ParseUnitConfig(R"({"interfaces": [
        {"address": "10.0.0.1", "name": "a", "record": {"mac": "02:00:00:00:12:34"}},
        {"address": "10.0.0.2", "name": "b", "record": {"mac": "02:00:00:00:12:35",
                                                        "extMarker": 170, "ipAddress": "10.9.9.9"}},
        {"address": "10.0.0.3", "name": "c", "record": {"mac": "02:00:00:00:56:78"}}]})",
                                        error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    const UnitResponder responder(*config);

    struct Case {
        const char* label;
        Bytes datagram;
        std::vector<std::string> answering;
    };
    const MacTail aAndC[] = {{0x12, 0x34}, {0x56, 0x78}};
    const MacTail bUnconfirmed[] = {{0x92, 0x35}};
    const MacTail bAsConfirmed[] = {{0x12, 0x35}};
    const MacTail all[] = {{0x56, 0x78}, {0x92, 0x35}, {0x12, 0x34}};
    // Dropping the last byte makes a malformed follow-up, which no interface answers.
    Bytes shortFollowUp = BuildFollowUp({});
    shortFollowUp.pop_back();
    // Worked cases: a follow-up naming a and c leaves only b to answer. Naming b without bit 7
    // does not count as naming b. A reply datagram, a truncated follow-up and an empty datagram
    // get no answer.
    const Case cases[] = {
        {"query", BuildQuery(), {"a", "b", "c"}},
        {"emptyFollowUp", BuildFollowUp({}), {"a", "b", "c"}},
        {"followUpListsAAndC", BuildFollowUp(aAndC), {"b"}},
        {"followUpListsBUnconfirmed", BuildFollowUp(bUnconfirmed), {"a", "c"}},
        {"entryWithoutInvertedBitIsNotB", BuildFollowUp(bAsConfirmed), {"a", "b", "c"}},
        {"followUpListsAll", BuildFollowUp(all), {}},
        {"reply", BuildReply(UnitRecord(), "x", "y"), {}},
        {"truncatedFollowUp", shortFollowUp, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(responder.Answering(c.datagram)), c.answering) << c.label;
}

class UnitSimProcessTest : public ::testing::Test {
protected:
    // The temporary directory must exist before any file is written into it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Writes to units.json in the temporary directory each time, replacing any earlier text, and
    // returns its path.
    QString WriteFile(const QByteArray& text) {
        const QString path = m_dir.filePath("units.json");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Runs the simulator to its end; gives its exit code and its error output.
    static std::pair<int, QString> RunToEnd(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(UNITSIM_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir m_dir;
};

TEST_F(UnitSimProcessTest, BadFileIsReportedWithLineAndField) {
    // The bad MAC "zz" is on the third line, so the message must carry the path, then :3 and the
    // field path.
    const QString path = WriteFile("{\"interfaces\": [\n {\"address\": \"10.0.0.1\",\n"
                                   "  \"record\": {\"mac\": \"zz\"}}]}");
    const auto [code, error] = RunToEnd({path});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(error.contains(path + ":3: interfaces[0].record.mac: expected a MAC address"))
        << error.toStdString();
}

TEST_F(UnitSimProcessTest, PortInUseIsReported) {
    // Holds a loopback port without sharing it, so the simulator, sent to the same port, must fail
    // to bind and exit with code 1.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const QString path = WriteFile("{\"interfaces\": [{\"address\": \"127.0.0.1\"}]}");
    const auto [code, error] =
        RunToEnd({QStringLiteral("--port"), QString::number(holder.localPort()), path});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(error.contains("already in use")) << error.toStdString();
}

// Replies leave from each interface's own address and from the listening port, to the address
// and port the query came from. Any 127/8 address is local on Linux.
TEST_F(UnitSimProcessTest, RepliesFromEachInterfaceAddressOnLoopback) {
    // Port 0 lets the simulator choose a port. The test reads the chosen port from the first line
    // it prints.
    const QString path = WriteFile(R"({"interfaces": [
        {"address": "127.0.0.2", "name": "two"},
        {"address": "127.0.0.3", "name": "three"}]})");
    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(UNITSIM_PROGRAM),
              {QStringLiteral("--port"), QStringLiteral("0"), path});
    ASSERT_TRUE(sim.waitForStarted());
    QString banner;
    // Polls standard output 50 ms at a time until a whole line arrives or the process ends, for at
    // most ten seconds. If the process has ended, the match below fails and its error output is
    // printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sim.waitForReadyRead(50);
            banner += QString::fromUtf8(sim.readAllStandardOutput());
            return banner.contains('\n') || sim.state() == QProcess::NotRunning;
        },
        10000));
    const QRegularExpression portPattern(QStringLiteral("listening on UDP port (\\d+)"));
    const auto match = portPattern.match(banner);
    ASSERT_TRUE(match.hasMatch()) << banner.toStdString()
                                  << sim.readAllStandardError().toStdString();
    const quint16 simPort = static_cast<quint16>(match.captured(1).toUInt());

    QUdpSocket finder;
    ASSERT_TRUE(finder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const auto query = BuildQuery();
    finder.writeDatagram(reinterpret_cast<const char*>(query.data()),
                         static_cast<qint64>(query.size()), QHostAddress::LocalHost, simPort);
    std::map<QString, UnitReply> replies;
    const bool complete = QTest::qWaitFor(
        [&] {
            while (finder.hasPendingDatagrams()) {
                const auto datagram = finder.receiveDatagram();
                // toIPv4Address gives host order, and qToBigEndian turns it into network order for
                // DecodeReply.
                const auto reply =
                    DecodeReply({reinterpret_cast<const std::uint8_t*>(datagram.data().data()),
                                 static_cast<std::size_t>(datagram.data().size())},
                                qToBigEndian(datagram.senderAddress().toIPv4Address()));
                EXPECT_EQ(datagram.senderPort(), simPort);
                // Replies are keyed by sender address, so repeats overwrite each other. The wait
                // ends only once two different senders have answered; datagrams that do not decode
                // are skipped.
                if (reply)
                    replies[datagram.senderAddress().toString()] = *reply;
            }
            return replies.size() >= 2;
        },
        10000);
    // The simulator is killed before the assertion, so a failing wait does not leave it running.
    sim.kill();
    sim.waitForFinished();
    ASSERT_TRUE(complete) << sim.readAllStandardError().toStdString();
    EXPECT_EQ(replies["127.0.0.2"].name, "two");
    EXPECT_EQ(replies["127.0.0.3"].name, "three");
    // three's record was given no address, so it takes the interface's 127.0.0.3.
    EXPECT_EQ(replies["127.0.0.3"].record.ipAddress(), Ipv4FromOctets(127, 0, 0, 3));
}

} // namespace
} // namespace lumvard::unitsim
