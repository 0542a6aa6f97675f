// The crash handler with several platforms alive at once (the fleet runs a
// platform per logger, each with its end signals): a crash still puts the
// ports back and then ends the program by its own signal, whichever
// platforms have come and gone meanwhile.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/posix/end_signals.h"

namespace kx410 {
namespace {

TEST(RealEndSignalsDeathTest, ACrashEndsByItsOwnSignalWithSeveralAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EndSignals first;
        EndSignals second;
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  // The first made goes first, as a fleet's threads end in any order.
  EXPECT_EXIT(
      {
        auto first = std::make_unique<EndSignals>();
        EndSignals second;
        first.reset();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
}

TEST(RealEndSignals, EveryPortOfAFleetHasItsPlaceForTheCrashRestore) {
  // Fifty loggers on fifty ports, each port's settings kept for a crash.
  std::vector<int> slots;
  for (int i = 0; i < 50; ++i) slots.push_back(RememberForCrash(-1, termios{}, false));
  for (int slot : slots) EXPECT_GE(slot, 0);
  for (int slot : slots) ForgetForCrash(slot);
  // Given back, each place is there again.
  const int again = RememberForCrash(-1, termios{}, false);
  EXPECT_GE(again, 0);
  ForgetForCrash(again);
}

}  // namespace
}  // namespace kx410
