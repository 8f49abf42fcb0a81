#include "platform/stop_signals.h"

#include "support/await.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>

TEST(StopSignals, TheFirstSignalAsksOnceLaterOnesAreDroppedAndTheEarlierHandlingComesBack) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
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
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}
