#include "platform/stop_signals.h"

#include "support/await.h"

#include <QCoreApplication>
#include <array>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

// The handling of the stop signals in this process, given back when it goes.
class SignalsKept {
public:
    SignalsKept() {
        for (size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], nullptr, &m_before[i]);
    }
    ~SignalsKept() {
        for (size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &m_before[i], nullptr);
    }

private:
    struct sigaction m_before[kStopSignals.size()] {};
};

sighandler_t handlerOf(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

TEST(StopSignals, TheFirstSignalAsksOnceLaterOnesAreDroppedAndStayDroppedAfterwards) {
    SignalsKept kept;
    {
        StopSignals stop;
        int asked = 0;
        QObject::connect(&stop, &StopSignals::stopAsked, [&asked] { ++asked; });
        EXPECT_FALSE(stop.received());

        // Handled, not the default's end of the process; told on the event loop.
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ASSERT_TRUE(spinUntil([&asked] { return asked > 0; }));
        ::raise(SIGHUP);
        EXPECT_TRUE(stop.received());
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1);
    }
    // The process is on its way out: a late Ctrl-C does not end it with the default handling.
    for (const int signal : kStopSignals) EXPECT_EQ(handlerOf(signal), SIG_IGN) << signal;
}

TEST(StopSignals, WithoutAStopTheEarlierHandlingComesBack) {
    SignalsKept kept;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, nullptr), 0);
    ASSERT_NE(::signal(SIGTERM, SIG_DFL), SIG_ERR);
    {
        StopSignals stop;
        EXPECT_NE(handlerOf(SIGHUP), SIG_IGN);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
}
