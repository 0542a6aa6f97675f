// Downloads that do not get the whole buffer across: line noise, cut and
// impossible records, a receive overflow. The lines that are kept are the
// logger's own, nothing bogus is written, and the console and the batch say
// how many records the headers promised, were saved and were unreadable.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "batch_support.h"
#include "common/numbers.h"
#include "retrieval/records.h"
#include "retrieval/save_checks.h"
#include "retrieval/stream_frames.h"
#include "retrieval_fixtures/scenario.h"
#include "rig/rig.h"
#include "sim/logger.h"

namespace kx410::test {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- the frames of a stream, without the line ------------------------------

// A measurement at 10:mm on 5/3/2026 whose levels hold the bytes "<" and
// ">" (30 and 31 dB), as a quiet night's do.
StreamFrames::Record Measurement(uint8_t minute) {
  return {minute, 10, 5, 3, 126, 90, 140, 120, 100, 90, 80, '>', '>', '<', '<', 100, 120, 0x84, 0x03};
}

Bytes Framed(const StreamFrames::Record& r) {
  Bytes b(1 + r.size(), kRecordLead);
  std::copy(r.begin(), r.end(), b.begin() + 1);
  return b;
}

struct Framing {
  std::vector<StreamFrames::Record> records;
  int32_t unreadable = 0;
  bool ended = false;
};

// Feeds the stream byte by byte, as a slow line would, from a logger whose
// headers promise `promised` records, then tells the frames the line has
// gone quiet.
Framing Frame(const Bytes& stream, int32_t promised) {
  StreamFrames frames;
  Framing f;
  const auto drain = [&](bool quiet) {
    for (;;) {
      const auto due = promised - static_cast<int32_t>(f.records.size()) - frames.unreadable();
      const StreamFrames::Next next = frames.Take(quiet, due);
      if (next.kind == StreamFrames::Kind::Record) {
        f.records.push_back(next.record);
        continue;
      }
      f.ended = next.kind == StreamFrames::Kind::EndMark;
      return;
    }
  };
  for (uint8_t b : stream) {
    frames.Add(std::span<const uint8_t>(&b, 1));
    drain(false);
  }
  drain(true);
  f.unreadable = frames.unreadable();
  return f;
}

TEST(StreamFrames, RecordsAreTakenWhereTheStreamShowsTheirFrames) {
  const auto r1 = Measurement(1), r2 = Measurement(2), r3 = Measurement(3);
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes end{kDownloadEnd};
  const Bytes whole2 = Framed(r2);
  const Bytes cut(whole2.begin(), whole2.begin() + 8);
  // A "<" of noise before the year byte: the frame cannot show it.
  Bytes noisy = Framed(r2);
  noisy.insert(noisy.begin() + 5, '<');
  StreamFrames::Record garbled{};
  std::copy_n(noisy.begin() + 1, kRecordSize, garbled.begin());
  StreamFrames::Record plain = r2;
  std::replace_if(
      plain.begin(), plain.end(), [](uint8_t b) { return b == '<' || b == '>'; }, 70);
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<StreamFrames::Record> records;
    int32_t unreadable;
    int32_t promised = 3;
  };
  const std::vector<Case> cases = {
      {"whole", join({Framed(r1), Framed(r2), Framed(r3), end}), {r1, r2, r3}, 0},
      {"a \"<\" of noise between records",
       join({Framed(r1), end, Framed(r2), end, Framed(r3), end}),
       {r1, r2, r3},
       0},
      {"stray bytes after each record",
       join({Framed(r1), {7, 9}, Framed(r2), {'<', 1}, Framed(r3), end}),
       {r1, r2, r3},
       0},
      {"a cut record and the one after it", join({Framed(r1), cut, Framed(r3), end}), {r1, r3}, 1},
      {"a cut record just before the end", join({Framed(r1), cut, end}), {r1}, 1, 2},
      {"a \"<\" of noise inside a record", join({Framed(r1), noisy, Framed(r3), end}), {r1, garbled, r3}, 0},
      {"a record whose lead byte was lost",
       join({Framed(r1), Bytes(plain.begin(), plain.end()), {0}, Framed(r3), end}),
       {r1, r3},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Framing f = Frame(c.stream, c.promised);
    EXPECT_EQ(f.records, c.records);
    EXPECT_EQ(f.unreadable, c.unreadable);
    EXPECT_TRUE(f.ended);
  }
}

// Whatever a record's bytes (the framing bytes among them) and however the
// line cuts the stream into reads, a whole stream gives every record back.
TEST(StreamFrames, AWholeStreamGivesBackEveryRecord) {
  uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint8_t>(seed >> 56);
  };
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    std::vector<StreamFrames::Record> records(1 + next() % 12);
    Bytes stream;
    for (auto& r : records) {
      // Half the bytes are "<" or ">".
      for (uint8_t& b : r) b = next() % 2 ? (next() % 2 ? '<' : '>') : next();
      const Bytes framed = Framed(r);
      stream.insert(stream.end(), framed.begin(), framed.end());
    }
    stream.push_back(kDownloadEnd);
    const bool countKnown = run % 2 == 0;
    StreamFrames frames;
    std::vector<StreamFrames::Record> got;
    bool ended = false;
    for (size_t at = 0; at < stream.size() && !ended;) {
      const size_t chunk = std::min<size_t>(1 + next() % 30, stream.size() - at);
      frames.Add(std::span<const uint8_t>(stream.data() + at, chunk));
      at += chunk;
      for (;;) {
        const auto due = countKnown ? std::optional<int32_t>(static_cast<int32_t>(records.size() - got.size()))
                                    : std::nullopt;
        const StreamFrames::Next n = frames.Take(false, due);
        if (n.kind != StreamFrames::Kind::Record) {
          ended = n.kind == StreamFrames::Kind::EndMark && at == stream.size();
          break;
        }
        got.push_back(n.record);
      }
    }
    EXPECT_EQ(got, records);
    EXPECT_TRUE(ended);
    EXPECT_EQ(frames.unreadable(), 0);
  }
}

TEST(StreamFrames, AWholeRecordIsGivenUpWhenTheLoggerStopsWithoutAnEnd) {
  StreamFrames frames;
  const Bytes stream = Framed(Measurement(7));
  frames.Add(stream);
  EXPECT_EQ(frames.Take(true).kind, StreamFrames::Kind::NeedMore);  // the byte after it decides
  EXPECT_EQ(frames.Remaining(), Measurement(7));
  EXPECT_EQ(frames.Remaining(), std::nullopt);
}

TEST(DownloadRecords, ImpossibleDatesAndLevelsAreNotWhatTheLoggerMeasured) {
  const auto with = [](std::function<void(StreamFrames::Record&)> change) {
    StreamFrames::Record r = Measurement(5);
    change(r);
    return IsPossibleRecord(DecodeStatRecord(r, false));
  };
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_TRUE(with([](auto& r) { r[2] = 29, r[3] = 2, r[4] = 124; }));   // 29/2/2024
  EXPECT_FALSE(with([](auto& r) { r[2] = 29, r[3] = 2, r[4] = 125; }));  // 29/2/2025
  EXPECT_FALSE(with([](auto& r) { r[2] = 31, r[3] = 4; }));              // 31/4
  EXPECT_FALSE(with([](auto& r) { r[2] = 0; }));
  EXPECT_FALSE(with([](auto& r) { r[3] = 0; }));
  EXPECT_FALSE(with([](auto& r) { r[4] = 90; }));   // 1990: before the logger's years
  EXPECT_FALSE(with([](auto& r) { r[4] = 191; }));  // 2091
  EXPECT_FALSE(with([](auto& r) { r[8] = 141; }));  // an L5 above Lmax
  // A marker carries no levels: a restart's L1 stands above its Lmax byte.
  EXPECT_TRUE(with([](auto& r) { r[6] = 5, r[7] = 6; }));
}

TEST(DownloadTally, TheShortfallLineOnlyForADownloadThatIsNotWhole) {
  EXPECT_EQ(ShortfallText({181, 181, 0}), std::nullopt);
  EXPECT_EQ(ShortfallText({0, 12, 0}), std::nullopt);   // nothing promised
  EXPECT_EQ(ShortfallText({10, 11, 0}), std::nullopt);  // logging goes on meanwhile
  EXPECT_EQ(ShortfallText({181, 51, 1}), "Download Incomplete - 181 Expected, 51 Saved, 1 Unreadable");
  EXPECT_EQ(ShortfallText({9, 9, 1}), "Download Incomplete - 9 Expected, 9 Saved, 1 Unreadable");
}

TEST(DownloadTally, TheHeadersSayHowManyRecordsTheBuffersHold) {
  BufferHeaders headers{};
  const auto span = [&](int k, int16_t start, int16_t end) {
    headers[static_cast<size_t>(k)].bufferStartPtr = start;
    headers[static_cast<size_t>(k)].bufferEndPtr = end;
  };
  span(1, 0, 160);     // 10 records of 16 units
  span(2, 160, 480);   // 20
  span(3, 480, 400);   // a span that runs back: not known
  span(4, 400, 1200);  // 50, being filled while logging
  LoggerStatus standby;
  standby.currentBuffer = 4;
  LoggerStatus logging = standby;
  logging.loggingState = kLoggingStateLogging;
  EXPECT_EQ(RecordsHeld(1, standby, headers, 16), 10);
  EXPECT_EQ(RecordsHeld(2, standby, headers, 2), 160);
  EXPECT_EQ(RecordsHeld(3, standby, headers, 16), 0);
  EXPECT_EQ(RecordsHeld(0, standby, headers, 16), 30);
  EXPECT_EQ(RecordsHeld(0, logging, headers, 16), 80);
}

// ---- through the console ------------------------------------------------------

void Type(Rig& rig, const std::string& text) {
  for (char ch : text) rig.Press(std::string(1, ch));
}

// The data lines of a ".csv" block: everything after its 16 header lines.
std::vector<std::string> DataLines(const std::string& csv) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < csv.size();) {
    const size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  return lines.size() > 16 ? std::vector<std::string>(lines.begin() + 16, lines.end())
                           : std::vector<std::string>{};
}

// Whether `part` is `whole` with some lines left out, in the same order.
bool IsPartOf(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto at = whole.begin();
  for (const std::string& line : part) {
    at = std::find(at, whole.end(), line);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

struct Saved {
  std::vector<std::string> lines;  // the data lines
  std::string report;              // row 16
  std::string underReport;         // row 17, blanks trimmed
  size_t repeats = 0;              // "{" sent
};

// Links, saves buffer 1 into B1 and reads the report. `during` runs once the
// download has shown its third record.
Saved SaveBufferOne(SerialPeer& peer, const std::function<void(Rig&)>& during = {}) {
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &peer);
  Saved s;
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").Press(keys::F(8)).Press(keys::F(1));
  rig.WaitUntil([&rig] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
  Type(rig, "1");
  rig.WaitUntil([&rig] { return RowHas(rig, 15, "Enter a Filename"); }, "name prompt");
  Type(rig, "B1\r");
  if (during)
    rig.WaitUntil([&rig] { return RowHas(rig, 16, "Saving Statistics # 3"); }, "third record").Do([&] {
      during(rig);
    });
  rig.WaitUntil([&rig] { return RowHas(rig, 18, "Press <ENTER> to Continue .."); }, "report", 120000).Do([&] {
    s.report = Trim(rig.Text(16, 1, 80));
    s.underReport = Trim(rig.Text(17, 1, 80));
  });
  rig.Run();
  s.lines = DataLines(ReadFileBytes(rig.Folder() / "data" / "B1.csv"));
  const Bytes sent = rig.platform().peerSerial().SentBytes();
  s.repeats = static_cast<size_t>(std::count(sent.begin(), sent.end(), '{'));
  return s;
}

// Two hours at 15 minutes: a start marker and 8 measurements.
sim::LoggerConfig TwoHours(bool acknowledged) {
  sim::LoggerConfig c;
  c.options.optionByte[7] = acknowledged ? 1 : 0;
  c.prefill = {sim::PrefilledBuffer{}};
  return c;
}

Saved Clean(bool acknowledged) {
  sim::Logger logger(TwoHours(acknowledged));
  return SaveBufferOne(logger);
}

TEST(DownloadShortfall, NoiseAndCutRecordsInAStreamKeepOnlyTheLoggersOwnLinesAndSaySo) {
  const Saved clean = Clean(false);
  ASSERT_EQ(clean.lines.size(), 8u);
  EXPECT_EQ(clean.report, "9 Statistics from B 1 have been saved.");  // the start marker counts
  EXPECT_EQ(clean.underReport, "");
  struct Case {
    const char* what;
    sim::Faults faults;
    size_t lines;  // data lines kept
    const char* shortfall;
  };
  sim::Faults between, inside, cut;
  between.noiseEvery = 2;       // "<" after records 2, 4, 6 and 8
  inside.noiseEvery = 4;        // "<" before the year byte of records 4 and 8:
  inside.noiseAt = 5;           // the frame cannot show it, the year 1960 does
  cut.truncateRecordEvery = 4;  // records 4 and 8 cut after 8 bytes
  const std::vector<Case> cases = {
      {"a \"<\" between records", between, 8, ""},
      {"a \"<\" inside records", inside, 6, "Download Incomplete - 9 Expected, 7 Saved, 2 Unreadable"},
      {"cut records", cut, 6, "Download Incomplete - 9 Expected, 7 Saved, 2 Unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(TwoHours(false));
    logger.InjectFaults(c.faults);
    const Saved s = SaveBufferOne(logger);
    EXPECT_EQ(s.lines.size(), c.lines);
    EXPECT_TRUE(IsPartOf(s.lines, clean.lines)) << testing::PrintToString(s.lines);
    EXPECT_EQ(s.underReport, c.shortfall);
    // The console's own report stays as it was: the records saved.
    EXPECT_EQ(s.report, std::to_string(c.lines + 1) + " Statistics from B 1 have been saved.");
  }
}

// The logger's records with impossible ones among them: no data line for
// those, every other line kept, in either protocol.
TEST(DownloadShortfall, ImpossibleRecordsLeaveNoDataLine) {
  const Scenario sc = LoadScenario("buffer3_standard");
  std::vector<sim::Record> records(sc.records.begin(), sc.records.end());
  // The expected lines: the fixture's, from a logger whose header agrees
  // with its records.
  const auto linesOf = [&](const std::vector<sim::Record>& held, bool acknowledged) {
    sim::LoggerConfig c;
    c.options.optionByte[7] = acknowledged ? 1 : 0;
    sim::Logger logger(c);
    logger.SetRecords(1, held);
    sim::StatusBlock st = logger.Status();
    st.currentBuffer = 2;
    logger.SetStatus(st);
    return SaveBufferOne(logger);
  };
  std::vector<sim::Record> spoilt = records;
  spoilt[1][2] = 0;     // the first measurement on day 0
  spoilt[2][8] = 0xF0;  // the second with an L5 of 120 dB over an Lmax of 61
  for (bool acknowledged : {false, true}) {
    SCOPED_TRACE(acknowledged ? "acknowledged" : "streamed");
    const Saved whole = linesOf(records, acknowledged);
    ASSERT_EQ(whole.lines.size(), 4u);
    EXPECT_EQ(whole.underReport, "");
    const Saved s = linesOf(spoilt, acknowledged);
    EXPECT_EQ(s.lines, std::vector<std::string>(whole.lines.begin() + 2, whole.lines.end()));
    EXPECT_EQ(s.underReport, "Download Incomplete - 8 Expected, 6 Saved, 2 Unreadable");
    // Asked for again once each: the logger sends the same, so it is its own.
    EXPECT_EQ(s.repeats, acknowledged ? 2u : 0u);
  }
}

// The simulated logger with the first answer to one record request spoilt
// on the way to the console.
class OnceSpoilt : public SerialPeer {
 public:
  OnceSpoilt(sim::Logger& logger, int request, std::function<void(Bytes&)> spoil)
      : logger_(logger), request_(request), spoil_(std::move(spoil)) {}
  void LineOpened(const LineSettings& s, Micros now) override { logger_.LineOpened(s, now); }
  void LineClosed(Micros now) override { logger_.LineClosed(now); }
  void Receive(uint8_t byte, Micros now, Bytes& out) override {
    Bytes answer;
    logger_.Receive(byte, now, answer);
    if (byte == '}' && ++requests_ == request_ && answer.size() == 20) spoil_(answer);
    out.insert(out.end(), answer.begin(), answer.end());
  }
  void Advance(Micros now, Bytes& out) override { logger_.Advance(now, out); }
  Micros NextEvent(Micros now) const override { return logger_.NextEvent(now); }

 private:
  sim::Logger& logger_;
  int request_;
  std::function<void(Bytes&)> spoil_;
  int requests_ = 0;
};

TEST(DownloadShortfall, AnAcknowledgedRecordGarbledOnTheLineIsAskedForAgain) {
  const Saved clean = Clean(true);
  ASSERT_EQ(clean.lines.size(), 8u);
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> spoils = {
      // The year byte is then 32: a record from 1932.
      {"a byte of noise before the year", [](Bytes& a) { a.insert(a.begin() + 5, 0x20); }},
      {"the day garbled", [](Bytes& a) { a[3] = 0; }},
      {"a level garbled above the maximum", [](Bytes& a) { a[10] = 0xFE; }},
  };
  for (const auto& [what, spoil] : spoils) {
    SCOPED_TRACE(what);
    sim::Logger logger(TwoHours(true));
    OnceSpoilt peer(logger, 4, spoil);
    const Saved s = SaveBufferOne(peer);
    EXPECT_EQ(s.lines, clean.lines);
    EXPECT_EQ(s.underReport, "");
    EXPECT_GE(s.repeats, 1u);
  }
}

// A burst beyond the receive buffer in the middle of a streamed download:
// the overflow is passed over and records are lost with it; the report
// does not let that pass as a whole download.
TEST(DownloadShortfall, AReceiveOverflowMidDownloadIsNotAWholeDownload) {
  const Saved clean = Clean(false);
  sim::Logger logger(TwoHours(false));
  const Saved s = SaveBufferOne(logger, [](Rig& rig) { rig.platform().peerSerial().Burst(Bytes(10000, 'U')); });
  EXPECT_LT(s.lines.size(), clean.lines.size());
  EXPECT_TRUE(IsPartOf(s.lines, clean.lines)) << testing::PrintToString(s.lines);
  EXPECT_EQ(s.underReport.rfind("Download Incomplete - 9 Expected, ", 0), 0u) << s.underReport;
}

// ---- through the batch ----------------------------------------------------------

TEST(DownloadShortfall, TheBatchExitsOneWithTheFiguresForADownloadThatIsNotWhole) {
  struct Case {
    const char* what;
    sim::Faults faults;
    int status;
    const char* err;
  };
  sim::Faults none, between, cut;
  between.noiseEvery = 3;
  cut.truncateRecordEvery = 4;
  const std::vector<Case> cases = {
      {"whole", none, 0, ""},
      {"a \"<\" between records", between, 0, ""},
      {"cut records", cut, 1, "kx410-batch: download incomplete: 9 expected, 7 saved, 2 unreadable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::LoggerConfig config = TwoHours(false);
    config.faults = c.faults;
    sim::Logger logger(config);
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&logger, {"--quiet", "download", "1", "B1"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    // The report and the files as ever: the lines kept are on disk.
    const size_t lines = c.status == 0 ? 8 : 6;
    EXPECT_EQ(r.out.rfind(std::to_string(lines + 1) + " Statistics from B 1 have been saved.", 0), 0u) << r.out;
    EXPECT_EQ(DataLines(batch.File("B1.csv")).size(), lines);
  }
}

}  // namespace
}  // namespace kx410::test
