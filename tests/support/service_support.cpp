#include "support/service_support.h"

#include "utils/futures.h"

#include <QRegularExpression>
#include <QTcpServer>

StandInFixture::StandInFixture(std::function<QDateTime()> clock) {
    standin::StandIn::Options options;
    options.stateDir = m_dir.path();
    options.clock = std::move(clock);
    m_server = std::make_unique<standin::StandIn>(options);
    m_server->addShop(kStandInShop, kStandInMobile);
    QString error;
    if (!m_server->start(&error)) ADD_FAILURE() << error.toStdString();
}

nlohmann::ordered_json StandInFixture::onlyBody(const QString& path) {
    const QList<standin::Request> all = m_server->requests(path);
    EXPECT_EQ(all.size(), 1) << path.toStdString();
    return all.isEmpty() ? nlohmann::ordered_json() : all.first().json();
}

QString StandInFixture::lastResetCode() const {
    static const QRegularExpression re(QStringLiteral("reset code (\\d+) for shop"));
    QString code;
    // Each later match overwrites the one before, so the newest code wins; a log without any gives
    // an empty string.
    for (const QString& line : m_server->log())
        if (const auto m = re.match(line); m.hasMatch()) code = m.captured(1);
    return code;
}

QFuture<bool> RecordingShareSheet::share(const QString& text, const QString& subject) {
    // Recorded before the failure check, so a failed share still appears in `shared`.
    shared.append({text, subject});
    if (fails) return failedFuture<bool>(std::make_exception_ptr(std::runtime_error("no sheet")));
    return readyFuture(true);
}

quint16 closedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() is 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
