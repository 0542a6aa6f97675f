// The download's records and data files, without the line: record
// decoding, the number format, the marker rules, and each download scenario
// against the .csv and .dat it must produce, byte for byte.

#include <gtest/gtest.h>

#include "settings/access.h"

#include "common/failure.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "retrieval/data_file.h"
#include "retrieval/records.h"
#include "retrieval/retrieval.h"
#include "retrieval_fixtures/scenario.h"

namespace kx410::test {
namespace {

// What a service code unlocks with the access codes the console ships with.
DataAccess AccessFor(const std::string& code) {
  // The marker codes and the service code come from the same set, and the code is passed as typed.
  // "TVN" and "PXJ" unlock different marker lines, while a code that is neither, such as "000",
  // unlocks none.
  const AccessCodes shipped{"TVN", "PXJ"};
  return {shipped.Markers(code), shipped.Service(code)};
}

using Record = std::array<uint8_t, kRecordSize>;

// Bytes after the listed ones are zero, since r is cleared before the copy. std::copy does not
// check the target, so the list must not exceed kRecordSize bytes.
Record MakeRecord(std::initializer_list<uint8_t> first) {
  Record r{};
  std::copy(first.begin(), first.end(), r.begin());
  return r;
}

// The host's copy of the scenario's header, as the link would read it.
BufferHeader HostHeader(const Scenario& sc) {
  // Buffer number 0 takes the header of a buffer that was never filled, so the scenario's title,
  // times and pointers are left unused.
  if (sc.buffer == 0) return NeverFilledHeader();
  BufferHeader h;
  h.bufferTitle = sc.title;
  // The time parts go in as second, minute, hour. FitText then brings the text to the field's
  // width, 8 for times and 10 for dates.
  h.bufferStartTime = FitText(HeaderTime(sc.start.second, sc.start.minute, sc.start.hour), 8);
  h.bufferStopTime = FitText(HeaderTime(sc.stop.second, sc.stop.minute, sc.stop.hour), 8);
  // Both dates come from one call, with each date given as day, month, year.
  const HeaderDates d =
      HeaderDateTexts(sc.start.day, sc.start.month, sc.start.year, sc.stop.day, sc.stop.month, sc.stop.year);
  h.bufferStartDate = FitText(d.start, 10);
  h.bufferStopDate = FitText(d.stop, 10);
  h.bufferStartPtr = sc.startPtr;
  h.bufferEndPtr = sc.endPtr;
  h.bufferPreRef = sc.preRef;
  h.bufferPostRef = sc.postRef;
  // The header field is a signed 16-bit number, so a scenario interval above 32767 would not
  // survive this cast.
  h.bufferInterval = static_cast<int16_t>(sc.interval);
  h.bufferWeighting = sc.weighting;
  h.bufferResponse = sc.response;
  return h;
}

// The last line gets its line end too, and an empty list gives an empty string. The comparison is
// on bytes, so a bare line feed or a missing final one would fail it.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Rebuilds both files in memory from a scenario: header lines first, then the lines that Take()
// returns for each record in stored order.
TEST(RetrievalWriter, ScenariosProduceTheirExpectedFiles) {
  for (const char* id : {"buffer3_standard", "dumpall_stl_pressure", "buffer1_pxj"}) {
    SCOPED_TRACE(id);
    const Scenario sc = LoadScenario(id);
    // Option 1 turns on the short-term Leq lines and with them the .dat file. Option 5 makes the
    // battery byte a pressure reading.
    const bool stl = sc.options[1] != 0, pressure = sc.options[5] != 0;
    DataFileHeader header;
    header.version = "v1.5    ";
    // Three serial groups are joined before fitting, so the width of 8 applies to the whole number
    // and not to a group.
    header.serial = FitText(SerialGroup(sc.serial[0]) + SerialGroup(sc.serial[1]) + SerialGroup(sc.serial[2]), 8);
    header.buffer = HostHeader(sc);
    header.unitsPerInterval = MemoryUnitsPerInterval(sc.options[4]);
    // The decoded block is used without a check, so a scenario's settings must be a block that
    // decodes.
    header.stlInterval = DecodeSettingsBlock(sc.settings)->stlInterval;
    header.pressure = pressure;
    std::vector<std::string> csv = CsvHeaderLines(header);
    std::vector<std::string> dat;
    if (stl) dat = DatHeaderLines(header);
    // One object must take the whole scenario, because the date, the time and the sample number
    // carry over from record to record.
    DownloadLines lines({stl, pressure, AccessFor(sc.service)});
    for (const Record& r : sc.records) {
      const auto out = lines.Take(r);
      csv.insert(csv.end(), out.csv.begin(), out.csv.end());
      dat.insert(dat.end(), out.dat.begin(), out.dat.end());
    }
    EXPECT_EQ(Joined(csv), ReadFileBytes(FixtureFolder() / (sc.id + ".csv")));
    const auto datPath = FixtureFolder() / (sc.id + ".dat");
    // Checked in both directions: a scenario without short-term Leq must have no .dat fixture.
    // ASSERT ends the test here, before a missing file would be read.
    ASSERT_EQ(stl, std::filesystem::exists(datPath));
    if (stl) {
      EXPECT_EQ(Joined(dat), ReadFileBytes(datPath));
    }
  }
}

TEST(RetrievalWriter, NumbersHaveNoBlanksNoLeadingZeroAndNoTrailingZeros) {
  // 94.1f becomes about 94.0999985 as a double and must still print as 94.1, so the format cannot
  // show full double precision. Zero keeps its one digit, although .5 and -.5 lose the zero before
  // the point.
  const std::vector<std::pair<double, std::string>> cases = {
      {45.5, "45.5"}, {94, "94"},     {94.1f, "94.1"}, {-2.5, "-2.5"}, {1013, "1013"}, {900, "900"},
      {.0625, ".0625"}, {0, "0"},    {-.5, "-.5"},    {.5, ".5"},     {90.0625, "90.0625"},
      {65535, "65535"}, {-40, "-40"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(DataNumber(value), text) << value;
}

TEST(RetrievalWriter, RecordKindsFollowTheRangesOfTheFirstFourBytes) {
  struct Case {
    Record bytes;
    bool interval;
  };
  // The upper limits 59, 23, 31 and 12 (minute, hour, day, month) are inclusive. The first row
  // sits on all four, and the four rows after the zeros each pass one limit by one, so a check
  // left out for a byte shows up by its index.
  const std::vector<Case> cases = {
      {MakeRecord({59, 23, 31, 12}), true},
      {MakeRecord({0, 0, 0, 0}), true},  // no lower bounds
      {MakeRecord({60, 23, 31, 12}), false},
      {MakeRecord({59, 24, 31, 12}), false},
      {MakeRecord({59, 23, 32, 12}), false},
      {MakeRecord({59, 23, 31, 13}), false},
      {MakeRecord({105, 80, 80, 80}), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(IsIntervalRecord(cases[i].bytes), cases[i].interval) << i;
}

TEST(RetrievalWriter, MarkerPairsAndTheirTexts) {
  struct Case {
    uint8_t lmax, l1;
    std::optional<IntervalMarker> marker;
    const char* text;
  };
  // Apart from (0, 0), a marker is a pair whose second byte is one higher than the first, with the
  // first from 1 to 5. (0, 1) and (6, 7) have that step but lie outside the range; (1, 1) and (2,
  // 1) lack it.
  const std::vector<Case> cases = {
      {0, 0, IntervalMarker::Start, "Start of Measurement"},
      {1, 2, IntervalMarker::OneShotStart, "One Shot Start"},
      {2, 3, IntervalMarker::HourlyStart, "Hourly Repeat Start"},
      {3, 4, IntervalMarker::DailyStart, "Daily Repeat Start"},
      {4, 5, IntervalMarker::WeeklyStart, "Weekly Repeat Start"},
      {5, 6, IntervalMarker::Restart, "Restart"},
      {1, 1, std::nullopt, ""},
      {0, 1, std::nullopt, ""},
      {6, 7, std::nullopt, ""},
      {2, 1, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerOf(c.lmax, c.l1), c.marker) << int(c.lmax) << "," << int(c.l1);
    if (c.marker) {
      EXPECT_EQ(MarkerText(*c.marker), c.text);
    }
  }
}

TEST(RetrievalWriter, DecodingOfAnIntervalRecord) {
  // 9:05 on 5/3/1995, battery 96, levels 60 .. 47.5, 25.5 degrees, 900 samples.
  const Record r = {5, 9, 5, 3, 95, 96, 120, 111, 105, 100, 90, 80, 78, 75, 70, 95, 131, 0x84, 0x03};
  // Levels are stored in half units, so 111 gives 55.5. Temperature is halved and lowered by 40:
  // 131 / 2 - 40 = 25.5. The sample count has its low byte first: 0x0384 = 900. The year byte
  // counts from 1900.
  const StatRecord s = DecodeStatRecord(r, false);
  EXPECT_EQ(RecordDateText(s), "5/3/1995");
  EXPECT_EQ(RecordTimeText(s), "9:05");
  EXPECT_EQ(s.batteryOrPressure, 96);
  EXPECT_EQ(s.levels, (std::array<float, 10>{60, 55.5f, 52.5f, 50, 45, 40, 39, 37.5f, 35, 47.5f}));
  EXPECT_EQ(s.temperature, 25.5f);
  EXPECT_EQ(s.samples, 900);
  // The first two level bytes are 120 and 111, which form no marker pair, so the record is a plain
  // interval.
  EXPECT_FALSE(s.marker.has_value());
  // The same byte 6 as a pressure reading: 96 * 1.0196 + 800 = 897.88.
  EXPECT_EQ(DecodeStatRecord(r, true).batteryOrPressure, 898);
  // The result is rounded to the nearest whole number: 25 gives 825.49 and goes down to 825, while
  // 255 gives 1059.998 and goes up to 1060.
  for (const auto& [byte, hpa] : std::vector<std::pair<uint8_t, int>>{{0, 800}, {25, 825}, {208, 1012}, {255, 1060}})
    EXPECT_EQ(PressureFromByte(byte), hpa) << int(byte);
}

TEST(RetrievalWriter, ShortTermLeqRecordsCarryValuesOnlyForByteOneFrom101To115) {
  // 100 and 116 lie just outside the accepted range, 101 and 115 are its ends.
  for (int first : {100, 101, 105, 115, 116, 200}) {
    Record r{};
    r[0] = static_cast<uint8_t>(first);
    // Byte i holds 60 + i, so a value read from the wrong byte shows. The fifteen values start at
    // byte 1 and are halved: 61 / 2 = 30.5 for the first and 75 / 2 = 37.5 for the last.
    for (size_t i = 1; i <= 15; ++i) r[i] = static_cast<uint8_t>(60 + i);
    const auto values = StlValues(r);
    // ASSERT, because the branch below depends on the same condition and a mismatch would make its
    // checks meaningless.
    ASSERT_EQ(values.has_value(), first >= 101 && first <= 115) << first;
    if (values) {
      EXPECT_EQ((*values)[0], 30.5f);
      EXPECT_EQ((*values)[14], 37.5f);
    }
  }
}

TEST(RetrievalWriter, MarkerLinesDependOnTheServiceCode) {
  // Nothing but the marker is set, as a start line ends after its text and carries no readings.
  StatRecord start;
  start.marker = IntervalMarker::Start;
  StatRecord restart;
  restart.marker = IntervalMarker::Restart;
  // 2.5 and 3 are the marker bytes 5 and 6 after halving. In the line the text "Restart" takes the
  // place of the 2.5, and the 3 is still printed as the next column.
  restart.levels = {2.5f, 3, 60, 55, 50, 45, 40, 35, 30, 52};
  restart.batteryOrPressure = 90;
  restart.temperature = 21;
  restart.samples = 900;
  const std::string restartLine = "\"1/2/2003\",\"8:00\",\"Restart\",3,60,55,50,45,40,35,30,52,90,21,900";
  struct Case {
    const StatRecord* record;
    const char* service;
    std::optional<std::string> line;
  };
  // "PXJ" lets the start marker through but not the restart, "TVN" lets both through, and "000"
  // holds the start back. A line held back is nullopt, not an empty string.
  const std::vector<Case> cases = {
      {&start, "000", std::nullopt},
      {&start, "PXJ", "\"1/2/2003\",\"8:00\",\"Start of Measurement\""},
      {&start, "TVN", "\"1/2/2003\",\"8:00\",\"Start of Measurement\""},
      {&start, "tvn", std::nullopt},  // compared exactly, as the definitions file holds it
      {&restart, "PXJ", std::nullopt},
      {&restart, "TVN", restartLine},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvRecordLine(*c.record, "1/2/2003", "8:00", AccessFor(c.service)), c.line) << c.service;
}

TEST(RetrievalWriter, NumberOfIntervalsIsASixteenBitDifferenceDividedWithoutRounding) {
  struct Case {
    int16_t start, end;
    int units;
    const char* text;
  };
  // 1441 - 1 = 1440 and 1440 / 16 = 90; one unit more gives 90.0625. In the last row the
  // difference is -65520, which in sixteen bits is 16, hence one interval. An end below the start
  // without wrapping stays negative: -16 / 16 = -1.
  const std::vector<Case> cases = {
      {1, 1441, 16, "90"}, {1, 1442, 16, "90.0625"}, {0, 5, 2, "2.5"}, {0, 7, 1, "7"}, {16, 0, 16, "-1"},
      {32760, -32760, 16, "1"},  // the pointer wrapped past 32767
  };
  for (const Case& c : cases) {
    DataFileHeader h;
    h.buffer.bufferStartPtr = c.start;
    h.buffer.bufferEndPtr = c.end;
    h.unitsPerInterval = c.units;
    // The count is the fourteenth header line. at() throws if the header is shorter, where []
    // would read past the end.
    EXPECT_EQ(CsvHeaderLines(h).at(13), std::string("\"Number of Intervals\",\"\",\"\",\"\",") + c.text)
        << c.start << ".." << c.end;
  }
}

TEST(RetrievalWriter, FileNamesAreLettersDigitsAndUnderscoreOnly) {
  // The name with a zero byte needs its length of 3 spelled out; built from the literal alone it
  // would end after the "a" and pass as valid. The \xe9 bytes show that letters outside ASCII are
  // refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DATA_01", true}, {"abcXYZ09", true}, {"", true},  // empty: the prompt asks again
      {"DATA.01", false}, {"A-B", false},   {"A B", false}, {"..\\x", false}, {"/etc/x", false},
      {"C:x", false},     {"x\\..", false}, {"\xe9t\xe9", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(IsValidDataFileName(name), ok) << name;
}

TEST(RetrievalWriter, DataFilesStayInsideTheDataFolder) {
  // The trailing blanks of the fixed-width path are dropped before the name is joined on with a
  // backslash.
  EXPECT_EQ(Retrieval::DataFileStem("data                            ", "DATA_01"), "data\\DATA_01");
  // The empty name is refused here although IsValidDataFileName() accepts it: that check lets the
  // prompt ask again, but a file stem needs a name.
  for (const char* bad : {"..\\x", "/etc/x", "", "C:x"}) {
    try {
      Retrieval::DataFileStem("data", bad);
      // Reached when nothing was thrown; without it a bad name that got through would let the test
      // pass.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), kPathFileAccess) << bad;
    }
  }
  // An empty data path would mean the root of the disk: path not found.
  try {
    Retrieval::DataFileStem("        ", "DATA");
    ADD_FAILURE() << "an empty data path was accepted";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kPathNotFound);
  }
}

TEST(RetrievalWriter, SampleNumbersRunOnAcrossRecordsAndDateComesFromTheLatestIntervalRecord) {
  // Service code "000" unlocks no marker lines, which lets the test tell a record that was taken
  // from one that was printed.
  DownloadLines lines({true, false, AccessFor("000")});
  Record stl{};
  stl[0] = 105;
  for (size_t i = 1; i <= 15; ++i) stl[i] = 100;
  // The bytes after the year stay zero, so the first two levels are the pair (0, 0), which is the
  // start marker.
  const Record interval = MakeRecord({30, 14, 2, 7, 126});  // 14:30 on 2/7/2026, a start marker
  auto first = lines.Take(stl);
  ASSERT_EQ(first.dat.size(), 15u);
  // No interval record has come yet, so the date and time are empty texts. Sample numbers start at
  // 0.
  EXPECT_EQ(first.dat[0], "\"\",\"\",0,50");
  // After a record's first sample, the date and time are a single zero byte between quotes. The
  // length of 12 must be given, since a string built from the literal alone would stop at the
  // first zero byte.
  EXPECT_EQ(first.dat[1], std::string("\"\0\",\"\0\",1,50", 12));
  const auto marker = lines.Take(interval);
  EXPECT_EQ(marker.kind, DownloadLines::Kind::Interval);
  // The marker's line is withheld, but its date and time are still kept for the samples that
  // follow.
  EXPECT_TRUE(marker.csv.empty());
  const auto second = lines.Take(stl);
  // The first record used numbers 0 to 14, so this one starts at 15 and ends at 29, leaving 30 as
  // the next number.
  EXPECT_EQ(second.dat[0], "\"2/7/2026\",\"14:30\",15,50");
  EXPECT_EQ(second.dat[14], std::string("\"\0\",\"\0\",29,50", 13));
  EXPECT_EQ(lines.recordCount(), 1);
  EXPECT_EQ(lines.stlCount(), 2);
  EXPECT_EQ(lines.sampleNumber(), 30);
  // Without the option a short-term Leq record is ignored.
  DownloadLines plain({false, false, AccessFor("000")});
  EXPECT_EQ(plain.Take(stl).kind, DownloadLines::Kind::Ignored);
  EXPECT_EQ(plain.stlCount(), 0);
}

}  // namespace
}  // namespace kx410::test
