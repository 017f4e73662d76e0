// Quit signals when closing is stuck: the program still ends by the first signal, and says its
// last words first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "ui/quit_signals.h"

namespace {

void say_last_words() {
    std::fputs("last words said\n", stderr);
}

// The event loop never runs again, as when closing is stuck in a call that does not return.
[[noreturn]] void stuck() {
    for (;;) {
        pause();
    }
}

TEST(QuitSignalsDeathTest, WithClosingStuckTheProgramEndsByTheFirstSignalAfterItsLastWords) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A second signal at once (logging out sends SIGTERM, then SIGHUP) hurries the end only when
    // closing is stuck; the first signal alone gives closing its second.
    EXPECT_EXIT(
        {
            ui::QuitSignals quit(say_last_words);
            std::raise(SIGTERM);
            std::raise(SIGHUP);
            stuck();
        },
        testing::KilledBySignal(SIGTERM), "last words said");
    EXPECT_EXIT(
        {
            ui::QuitSignals quit(say_last_words);
            std::raise(SIGINT);
            stuck();
        },
        testing::KilledBySignal(SIGINT), "last words said");
}

}  // namespace
