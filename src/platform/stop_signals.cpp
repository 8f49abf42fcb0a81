#include "platform/stop_signals.h"

#ifdef Q_OS_UNIX

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// The pipe the handler writes to: [0] read on the event loop, [1] written by the handler.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

// Only async-signal-safe calls: one byte into a pipe that never blocks (a full pipe drops it:
// one byte is enough to stop).
void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool makePipe() {
    if (::pipe(g_pipe) != 0) return false;
    for (const int fd : g_pipe) {
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == -1 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) == -1) {
            ::close(g_pipe[0]);
            ::close(g_pipe[1]);
            g_pipe[0] = g_pipe[1] = -1;
            return false;
        }
    }
    return true;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    Q_ASSERT(g_pipe[0] == -1);
    if (!makePipe()) {
        qWarning("Ctrl-C and SIGTERM end the app at once: no pipe could be made for them.");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        const bool before = m_received;
        readPending();
        if (!before && m_received) emit stopAsked();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;  // a read or write of the app's that the signal interrupts goes on
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
    if (!m_notifier) return;
    // After a stop the process is on its way out: a later Ctrl-C must not end it with the
    // default handling after it closed the shop and said so.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool stopped = received();
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], stopped ? &ignore : &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool StopSignals::received() {
    readPending();
    return m_received;
}

void StopSignals::readPending() {
    if (!m_notifier) return;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) m_received = true;
}

#else

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}
StopSignals::~StopSignals() = default;
bool StopSignals::received() { return false; }
void StopSignals::readPending() {}

#endif
