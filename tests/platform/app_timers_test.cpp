/*
 * Feeds the detector sequences of application state and window visibility and checks at which step
 * it reports a resume.
 */
#include "platform/app_timers.h"

#include <gtest/gtest.h>

namespace {

// A resume is the return after every window was hidden or minimised, not a change of focus.
TEST(ResumeDetector, TellsAReturnFromTheBackgroundFromAFocusChange) {
    struct Step {
        Qt::ApplicationState state;
        bool windowShown;
        bool resume;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // When minimised, no window is shown, which arms the detector. A window that shows while the
    // program is inactive is not enough; the first step that is active with a window shown reports
    // the return, and the next such step does not.
    const Case cases[] = {
        {"start", {{Qt::ApplicationActive, true, false}}},
        {"focus to another program and back",
         {{Qt::ApplicationInactive, true, false}, {Qt::ApplicationActive, true, false}}},
        {"minimised and restored",
         {{Qt::ApplicationInactive, false, false}, {Qt::ApplicationInactive, true, false},
          {Qt::ApplicationActive, true, true}, {Qt::ApplicationActive, true, false}}},
        {"hidden and shown", {{Qt::ApplicationHidden, false, false}, {Qt::ApplicationActive, true, true}}},
        {"suspended, active before a window shows",
         {{Qt::ApplicationSuspended, false, false}, {Qt::ApplicationActive, false, false},
          {Qt::ApplicationActive, true, true}}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, since its answers depend on the steps before.
        ResumeDetector detector;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(detector.step(c.steps[i].state, c.steps[i].windowShown), c.steps[i].resume)
                << c.name << ", step " << i;
    }
}

}  // namespace
