// lumvard-unitsim: answers the finder's discovery queries as the units described in a JSON file.

#include "unitconfig.h"
#include "unitresponder.h"

#include "discoverycodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkInterface>
#include <QTextStream>

#include <cstdio>

// Exits with 2 for bad arguments or an unreadable unit file and with 1 when the port cannot be
// bound; otherwise it runs the event loop until the process is stopped.
int main(int argc, char** argv) {
    using namespace lumvard::unitsim;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumvard-unitsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the units described in FILE so that the finder can be tried "
                       "without hardware. Each interface answers from its own address, which "
                       "must be assigned to this machine."));
    parser.addHelpOption();
    // The default is the discovery port written as text, so it parses the same way as a value
    // given by the user.
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("UDP port to listen on (default 20034)."),
                                  QStringLiteral("port"), QString::number(lumvard::DISCOVERY_PORT));
    QCommandLineOption quietOption(QStringLiteral("quiet"),
                                   QStringLiteral("Do not log the queries answered."));
    parser.addOption(portOption);
    parser.addOption(quietOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("JSON file of units."));
    // Handles --help itself and ends the process on an unknown option.
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        err << "lumvard-unitsim: expected one FILE\n" << parser.helpText();
        return 2;
    }
    bool portOk = false;
    // The range check keeps the value within quint16 before the cast below; 0 passes and asks the
    // system for any free port, which is why Port() is printed rather than the parsed value.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "lumvard-unitsim: --port expects a number from 0 to 65535\n";
        return 2;
    }

    QString error;
    auto config = LoadUnitConfig(files.front(), error);
    if (!config) {
        err << "lumvard-unitsim: " << error << "\n";
        return 2;
    }
    // Only a warning: the simulator still starts, and every reply from such an address fails and
    // is logged.
    const auto local = QNetworkInterface::allAddresses();
    for (const SimInterface& sim : config->interfaces) {
        if (!local.contains(sim.address))
            err << "lumvard-unitsim: warning: " << sim.address.toString()
                << " is not an address of this machine; its replies will fail\n";
    }

    // Taken before the config is moved into the responder.
    const std::size_t count = config->interfaces.size();
    UnitResponder responder(std::move(*config));
    if (!responder.Listen(static_cast<quint16>(port), error)) {
        err << "lumvard-unitsim: " << error << "\n";
        return 1;
    }
    if (!parser.isSet(quietOption)) {
        // Without this connection the responder's log lines go nowhere.
        QObject::connect(&responder, &UnitResponder::Logged,
                         [&out](const QString& line) { out << line << Qt::endl; });
    }
    out << "listening on UDP port " << responder.Port() << " with " << count << " interface"
        << (count == 1 ? "" : "s") << Qt::endl;
    return app.exec();
}
