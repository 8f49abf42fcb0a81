// zarvel-standin: the stand-in of the maker's service for running the app on this
// machine. Usage: zarvel-standin [--port N] [--state DIR] [--quiet]
#include "standin/standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

// Returns 2 for a port that cannot be used and 1 when the server fails to start, each with a line
// on stderr; otherwise the exit code of the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvel-standin"));
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Stand-in of the zarvel service on this machine."));
    args.addHelpOption();
    args.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (127.0.0.1)."), QStringLiteral("port"),
                    QStringLiteral("8787")});
    args.addOption({QStringLiteral("state"), QStringLiteral("Folder of the stand-in's state and log."),
                    QStringLiteral("dir"), QStringLiteral("standin-state")});
    args.addOption({QStringLiteral("quiet"), QStringLiteral("Do not print the log on stdout.")});
    args.process(app);

    bool ok = false;
    const uint port = args.value(QStringLiteral("port")).toUInt(&ok);
    // A text that is no number clears ok. The upper bound keeps the cast to quint16 below exact:
    // 65536 would turn into 0.
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "zarvel-standin: bad port %s\n", qPrintable(args.value(QStringLiteral("port"))));
        return 2;
    }
    standin::StandIn::Options options;
    // A relative folder is resolved against the current directory, so the default "standin-state"
    // lies where the program was started.
    options.stateDir = QDir(args.value(QStringLiteral("state"))).absolutePath();
    options.port = quint16(port);
    options.echo = !args.isSet(QStringLiteral("quiet"));
    // The server exists before the shop is added because its state is reached through it; the shop
    // is added before start, so the first request already finds it.
    standin::StandIn server(options);
    // A fresh state folder gets a shop to try the app with.
    if (server.state().read(QStringLiteral("shops.json")).is_null())
        server.addShop(QStringLiteral("demo-shop"), QStringLiteral("+91 98470 12345"));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zarvel-standin: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
