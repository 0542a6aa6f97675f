// Buffer downloads from the simulated logger: streamed and acknowledged.

#include <gtest/gtest.h>

#include "sim/logger.h"
#include "sim/sim_options.h"
#include "sim_support/line.h"

namespace kx410::sim {
namespace {

using simtest::Bytes;
using simtest::kMs;
using simtest::kSec;
using simtest::SimLine;

// One hour at 15 minutes with short-term Leq every 5 s: a start marker,
// then per interval 12 short-term records (180 values) and the interval.
LoggerConfig PrefilledConfig(bool acknowledged) {
  LoggerConfig c;
  c.baud = acknowledged ? 9600 : 19200;
  c.options.optionByte[1] = 1;
  c.options.optionByte[7] = acknowledged ? 1 : 0;
  c.prefill = {PrefilledBuffer{"Depot", 1.0, 15, 5}, PrefilledBuffer{"Yard", 0.5, 15, 0}};
  return c;
}

std::vector<Record> Split(const std::vector<uint8_t>& stream, bool& ended) {
  std::vector<Record> out;
  ended = false;
  size_t i = 0;
  while (i < stream.size()) {
    if (stream[i] == kDownloadEnd) {
      ended = i + 1 == stream.size();
      break;
    }
    EXPECT_EQ(stream[i], kRecordLead) << "at byte " << i;
    if (i + 20 > stream.size()) break;
    Record r;
    std::copy(stream.begin() + static_cast<long>(i) + 1, stream.begin() + static_cast<long>(i) + 20, r.begin());
    out.push_back(r);
    i += 20;
  }
  return out;
}

TEST(SimDownload, StreamedBufferHasMarkerShortTermAndIntervalRecords) {
  Logger logger(PrefilledConfig(false));
  SimLine line(logger, 19200);
  line.Send("G");
  line.Wait(2 * kSec);
  bool ended = false;
  const auto records = Split(line.Read(), ended);
  EXPECT_TRUE(ended);
  ASSERT_EQ(records, logger.Records(1));
  ASSERT_EQ(records.size(), 1u + 4 * 13);
  EXPECT_EQ(records[0][6], 0);  // start marker
  EXPECT_EQ(records[0][7], 0);
  int stl = 0, intervals = 0;
  for (size_t i = 1; i < records.size(); ++i) (records[i][0] == 105 ? stl : intervals) += 1;
  EXPECT_EQ(stl, 48);
  EXPECT_EQ(intervals, 4);

  // The stream keeps to the line: 1061 bytes at 19200 baud 8N2 take 0.6 s.
  line.Send("G");
  line.Wait(300 * kMs);
  const size_t half = line.Read().size();
  EXPECT_GT(half, 200u);
  EXPECT_LT(half, 900u);
}

// As the instrument does: once streaming, the logger hears nothing until its
// end marker, and it goes on when the host closes the line; what it sends
// then is lost.
TEST(SimDownload, AStreamGoesOnWhateverTheHostDoes) {
  Logger logger(PrefilledConfig(false));
  SimLine line(logger, 19200);
  line.Send("G");
  line.Wait(100 * kMs);
  line.Send("A");
  line.Wait(2 * kSec);
  bool ended = false;
  EXPECT_EQ(Split(line.Read(), ended), logger.Records(1));  // no status block among them
  EXPECT_TRUE(ended);

  line.Send("G");
  line.Wait(100 * kMs);
  line.Read();
  line.Close();
  line.Wait(200 * kMs);
  line.Open(LoggerLineSettings(19200));
  line.Wait(2 * kSec);
  const auto rest = Split(line.Read(), ended);
  EXPECT_TRUE(ended);
  const auto& all = logger.Records(1);
  ASSERT_GT(rest.size(), 0u);
  ASSERT_LT(rest.size(), all.size() - 10);  // 300 ms of it, about 26 records, went nowhere
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.end() - static_cast<long>(rest.size())));
  EXPECT_EQ(line.Exchange("A").size(), 16u);  // and after the end it listens again
}

TEST(SimDownload, EmptyBufferAndDumpAll) {
  Logger logger(PrefilledConfig(false));
  SimLine line(logger, 19200);
  EXPECT_EQ(line.Exchange("K"), Bytes({'<'}));
  bool ended = false;
  const auto all = Split(line.Exchange("O", 2 * kSec), ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(all.size(), logger.Records(1).size() + logger.Records(2).size());
}

TEST(SimDownload, AcknowledgedRecordsComeOneByOneAndRepeatOnBrace) {
  Logger logger(PrefilledConfig(true));
  SimLine line(logger, 9600);
  EXPECT_TRUE(line.Exchange("G", 200 * kMs).empty());  // waits for the first "}"
  const auto& expected = logger.Records(1);
  auto first = line.Exchange("}", 100 * kMs);
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first[0], '>');
  EXPECT_TRUE(std::equal(expected[0].begin(), expected[0].end(), first.begin() + 1));
  EXPECT_EQ(line.Exchange("{", 100 * kMs), first);  // the same record again
  for (size_t i = 1; i < expected.size(); ++i) {
    const auto r = line.Exchange("}", 100 * kMs);
    ASSERT_EQ(r.size(), 20u) << i;
    EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), r.begin() + 1)) << i;
  }
  EXPECT_EQ(line.Exchange("}", 100 * kMs), Bytes({'<'}));
  // Asked again, the logger answers the end again: a host that lost the
  // end marker among stray bytes can still finish.
  EXPECT_EQ(line.Exchange("{", 100 * kMs), Bytes({'<'}));
  // Any other byte ends the download: the next bytes are commands again.
  EXPECT_EQ(line.Exchange("A").size(), 16u);
}

TEST(SimDownload, FaultyRecordsAreCleanOnRepeat) {
  Logger logger(PrefilledConfig(true));
  Faults f;
  f.corruptRecordEvery = 2;
  f.truncateRecordEvery = 3;
  logger.InjectFaults(f);
  SimLine line(logger, 9600);
  line.Exchange("G", 100 * kMs);
  EXPECT_EQ(line.Exchange("}", 100 * kMs).size(), 20u);
  const auto bad = line.Exchange("}", 100 * kMs);  // record 2: wrong lead byte
  ASSERT_EQ(bad.size(), 20u);
  EXPECT_NE(bad[0], '>');
  const auto good = line.Exchange("{", 100 * kMs);
  EXPECT_EQ(good[0], '>');
  EXPECT_TRUE(std::equal(good.begin() + 1, good.end(), bad.begin() + 1));
  EXPECT_LT(line.Exchange("}", 100 * kMs).size(), 20u);  // record 3: cut short
  EXPECT_EQ(line.Exchange("{", 100 * kMs).size(), 20u);
}

TEST(SimDownload, LineNoiseAddsOneByteWhereItIsAsked) {
  Logger clean(PrefilledConfig(false));
  const std::vector<uint8_t> whole = SimLine(clean, 19200).Exchange("H", 2 * kSec);  // "Yard": 3 records
  ASSERT_EQ(whole.size(), 3u * 20 + 1);
  for (const auto& [at, every] : std::vector<std::pair<size_t, int>>{{20, 2}, {0, 1}, {7, 3}}) {
    SCOPED_TRACE(at);
    const SimOptions o = ParseOptions({"--fault", "noise:" + std::to_string(every)});
    Faults f = o.logger.faults;
    EXPECT_EQ(f.noiseEvery, every);
    f.noiseAt = at;
    Logger logger(PrefilledConfig(false));
    logger.InjectFaults(f);
    const std::vector<uint8_t> noisy = SimLine(logger, 19200).Exchange("H", 2 * kSec);
    // The stream with one "<" put into every `every`-th record at `at`.
    std::vector<uint8_t> expected;
    for (size_t r = 0; r < 3; ++r) {
      std::vector<uint8_t> record(whole.begin() + static_cast<long>(r * 20),
                                  whole.begin() + static_cast<long>(r * 20 + 20));
      if ((r + 1) % static_cast<size_t>(every) == 0) record.insert(record.begin() + static_cast<long>(at), '<');
      expected.insert(expected.end(), record.begin(), record.end());
    }
    expected.push_back(kDownloadEnd);
    EXPECT_EQ(noisy, expected);
  }
}

TEST(SimDownload, StoppingMidDownload) {
  Logger logger(PrefilledConfig(false));
  Faults f;
  f.stopDownloadAfter = 5;
  logger.InjectFaults(f);
  SimLine line(logger, 19200);
  const auto stream = line.Exchange("G", 2 * kSec);
  EXPECT_EQ(stream.size(), 5u * 20);  // five records and no end byte
}

}  // namespace
}  // namespace kx410::sim
