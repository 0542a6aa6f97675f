// A failure the handling goes on from comes back as its code, not as an
// empty value for the caller to guess from.

#include <gtest/gtest.h>

#include "link/link.h"
#include "platform/headless/headless.h"
#include "runtime/runtime.h"
#include "settings/definitions.h"

namespace kx410::test {
namespace {

struct Unheard : LinkEvents {
  void Message(const MessageLine&) override {}
  void Banner() override {}
};

TEST(Attempt, TheValueOrTheCodeOfTheFailureGoneOnFrom) {
  struct Case {
    const char* what;
    std::vector<FailureOutcome> handling;  // what the handling says, failure by failure
    int failures;                          // how often the operation fails before it works
    std::optional<int> value;
    int failure;
    int passedOver;
  };
  const Case cases[] = {
      {"works at once", {}, 0, 7, 0, 0},
      {"gone on from", {FailureOutcome::Continue}, 1, std::nullopt, 57, 1},
      {"retried until it works", {FailureOutcome::Retry, FailureOutcome::Retry}, 2, 7, 0, 0},
      {"retried, then gone on from", {FailureOutcome::Retry, FailureOutcome::Continue}, 5, std::nullopt, 57, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform platform{HeadlessPlatform::Options{}};
    Runtime runtime(platform);
    size_t handed = 0;
    runtime.SetFailureHandling([&](const PlatformError&) { return c.handling.at(handed++); });
    int calls = 0;
    const Attempted<int> got = runtime.Attempt([&] {
      if (calls++ < c.failures) throw PlatformError(57, "port");
      return 7;
    });
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.failure, c.failure);
    EXPECT_EQ(runtime.PassedOver(), c.passedOver);
    EXPECT_EQ(handed, c.handling.size());
    // Guarded gives the same run a default value in place of the failure.
    if (!c.value) {
      handed = 0;
      calls = 0;
      EXPECT_EQ(runtime.Guarded([&] {
        if (calls++ < c.failures) throw PlatformError(57, "port");
        return 7;
      }),
                0);
    }
  }
  HeadlessPlatform platform{HeadlessPlatform::Options{}};
  Runtime unhandled(platform);
  EXPECT_THROW(unhandled.Attempt([]() -> int { throw PlatformError(57, "port"); }), PlatformError);
}

// A read of a port that is not open fails with 52; gone on from, the link
// says so with the code, and the bytes are none.
TEST(Attempt, ALinksReadTellsAFailedReadFromAShortOne) {
  HeadlessPlatform platform{HeadlessPlatform::Options{}};
  Runtime runtime(platform);
  runtime.SetFailureHandling([](const PlatformError&) { return FailureOutcome::Continue; });
  Settings settings;
  Unheard events;
  Link link(runtime, settings, events);
  const Link::Received got = link.Receive(2);
  EXPECT_EQ(got.failure, 52);
  EXPECT_TRUE(got.bytes.empty());
  EXPECT_FALSE(got.Whole(0));
  EXPECT_TRUE(Link::Received({{1, 2}, 0}).Whole(2));
  EXPECT_FALSE(Link::Received({{1}, 0}).Whole(2));
}

}  // namespace
}  // namespace kx410::test
