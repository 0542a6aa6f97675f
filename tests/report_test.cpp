// The indicator table and the HTML report, read from a real SQLite file of
// the store's contract tables.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "real_support.h"
#include "report/options.h"
#include "report/run.h"
#include "report/table.h"
#include "report_fixture.h"

namespace kx410::test {
namespace {

using namespace std::chrono_literals;

// Compares the whole table, so row order, decimals and empty fields are all fixed here.
TEST(ReportIndicators, TidyCsvFromTheStore) {
  TwoLoggers f;
  std::string out, err;
  // North-gate is at 60 dB all day. With 12 h at 60, 4 h raised to 65 and 8 h raised to 70, the
  // energy average is 66.4, its Lden. The farm has 12 of 24 hours, hence coverage 0.500 and no
  // level. The exceeds field stays empty when either the level or the limit is missing.
  ASSERT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--timezone", "Europe/London",
                   "--limits", "day=55,evening=50,night=45,lden=55"},
                  out, err),
            0)
      << err;
  // The farm's Ld equals its limit and does not exceed it; its evening and
  // night have no data, so neither has a level, nor have its Lden and Ldn.
  EXPECT_EQ(out,
            "logger,date,indicator,level_db,coverage,limit_db,exceeds\n"
            "farm,2026-06-01,Ld,55.0,1.000,55,false\n"
            "farm,2026-06-01,Le,,0.000,50,\n"
            "farm,2026-06-01,Ln,,0.000,45,\n"
            "farm,2026-06-01,Lden,,0.500,55,\n"
            "farm,2026-06-01,Ldn,,0.500,,\n"
            "north-gate,2026-06-01,Ld,60.0,1.000,55,true\n"
            "north-gate,2026-06-01,Le,60.0,1.000,50,true\n"
            "north-gate,2026-06-01,Ln,60.0,1.000,45,true\n"
            "north-gate,2026-06-01,Lden,66.4,1.000,55,true\n"
            "north-gate,2026-06-01,Ldn,66.4,1.000,,\n");
  EXPECT_EQ(err, "");
}

TEST(ReportIndicators, HourlyJsonAndChosenLoggers) {
  TwoLoggers f;
  std::string out, err;
  ASSERT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--timezone", "Europe/London",
                   "--logger", "farm", "--hourly", "--json"},
                  out, err),
            0)
      << err;
  // The fixture holds both loggers, so this shows that --logger filters.
  EXPECT_EQ(out.find("north-gate"), std::string::npos);
  // What CSV leaves empty is null in JSON, while the coverage stays a number. H06 is the hour
  // before the farm's data begins.
  EXPECT_NE(out.find("{\"logger\":\"farm\",\"date\":\"2026-06-01\",\"indicator\":\"H06\",\"level_db\":null,"
                     "\"coverage\":0.000,\"limit_db\":null,\"exceeds\":null}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"indicator\":\"H07\",\"level_db\":55.0,\"coverage\":1.000"), std::string::npos) << out;
  // The exact count, 26, also shows that the hours replace the daily indicators instead of being
  // added to them.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 24 + 1) << "24 hours and the document's ends";

  // Without --logger, the fleet's loggers when it names them.
  ASSERT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01"}, out, err, {"north-gate"}), 0);
  // The run before this one printed farm rows into the same string, so the check relies on Run
  // replacing the text.
  EXPECT_EQ(out.find("farm"), std::string::npos) << out;
  EXPECT_NE(out.find("north-gate,2026-06-01,Lden,"), std::string::npos) << out;

  // A name the store does not know is said, and has no levels.
  ASSERT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--logger", "nowhere"}, out, err),
            0);
  // An unknown logger is a message on the error stream, not a failure: the exit status above is
  // still 0.
  EXPECT_EQ(err, "kx410-batch report: the store has nothing of logger \"nowhere\"\n");
  EXPECT_NE(out.find("nowhere,2026-06-01,Ld,,0.000,,\n"), std::string::npos) << out;
}

// The limit is compared with the level as written, rounded to one decimal, so a reader of the
// table never sees 55.0 marked as exceeding 55.
TEST(ReportIndicators, WrittenLevelAndExceedance) {
  struct Case {
    double level;
    // Without a limit both the limit and the exceeds field are empty.
    std::optional<double> limit;
    std::string line;  // from the level on
  } cases[] = {
      {55.0, 55.0, "55.0,1.000,55,false"},   // equal: no exceedance
      {55.04, 55.0, "55.0,1.000,55,false"},  // written as the limit
      {55.06, 55.0, "55.1,1.000,55,true"},  {52.46, 52.5, "52.5,1.000,52.5,false"},
      {60.0, std::nullopt, "60.0,1.000,,"},
  };
  for (const Case& c : cases) {
    // The braces hold the level and its coverage; the coverage of 1.0 is the 1.000 in each
    // expected line.
    const report::TableRow row{"n", date::year{2026} / 6 / 1, "Ld", {c.level, 1.0}, c.limit};
    EXPECT_EQ(report::CsvLine(row), "n,2026-06-01,Ld," + c.line) << c.level;
  }
  // A field with a comma or a quote is put in quotes, and the quotes inside it are doubled.
  EXPECT_EQ(report::CsvText("a, \"b\""), "\"a, \"\"b\"\"\"");
}

TEST(ReportIndicators, UsageErrorsReadNothing) {
  // Each entry breaks one rule. In order: no --to, an end before the start, a day that does not
  // exist, an unknown limit name, a coverage above 1, overlapping periods, an unknown time zone,
  // html without --out, and an unknown kind of report.
  const std::vector<std::vector<std::string>> bad = {
      {"indicators", "--from", "2026-06-01"},
      {"indicators", "--from", "2026-06-02", "--to", "2026-06-01"},
      {"indicators", "--from", "2026-02-30", "--to", "2026-03-01"},
      {"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--limits", "day=55,noon=50"},
      {"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--coverage", "1.5"},
      {"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--day", "07-20"},  // overlaps the evening
      {"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--timezone", "Mars/Olympus"},
      {"html", "--from", "2026-06-01", "--to", "2026-06-01"},
      {"pdf", "--from", "2026-06-01", "--to", "2026-06-01"},
  };
  TwoLoggers f;
  for (const auto& args : bad) {
    std::string out, err;
    EXPECT_EQ(f.Run(args, out, err), report::kReportUsage) << args.back();
    EXPECT_EQ(out, "");
    // rfind with position 0 matches only at the start, so this tests the prefix of the message.
    EXPECT_EQ(err.rfind("kx410-batch report: ", 0), 0u) << err;
  }
  std::string error;
  // --logger takes every value up to the next option. The three periods fill the 24 hours without
  // overlapping, as 22-06 runs past midnight.
  const auto o = report::ParseOptions(
      {"indicators", "--from", "2026-06-01", "--to", "2026-06-03", "--logger", "a", "b", "--day", "06-18",
       "--evening", "18-22", "--night", "22-06", "--coverage", "0.75"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->loggers, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o->periods.night, (indicators::Period{22, 6}));
  // 0.75 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(o->coverage, 0.75);
}

TEST(ReportIndicators, TableToAFileAndAFileThatCannotBeWritten) {
  TwoLoggers f;
  std::string out, err;
  const auto file = f.folder.path / "levels.csv";
  ASSERT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--out", file.string()}, out, err),
            0);
  // With --out the table goes to the file alone.
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadAll(file).rfind("logger,date,indicator,level_db,coverage,limit_db,exceeds\n", 0), 0u);
  // The missing parent folder is not created; the run ends with the file status, and the message
  // names the path.
  EXPECT_EQ(f.Run({"indicators", "--from", "2026-06-01", "--to", "2026-06-01", "--out",
                   (f.folder.path / "no-such-folder" / "x.csv").string()},
                  out, err),
            report::kReportFile);
  EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
}

TEST(ReportHtml, SelfContainedPageWithItsImages) {
  TwoLoggers f;
  // The contacts and alerts must be in the store before the run, which reads them for the fleet
  // table.
  AddFleet(f.store);
  const auto dir = f.folder.path / "report";
  std::string out, err;
  ASSERT_EQ(f.Run({"html", "--from", "2026-06-01", "--to", "2026-06-01", "--out", dir.string(), "--timezone",
                   "Europe/London", "--limits", "day=55,evening=50,night=45,lden=55"},
                  out, err),
            0)
      << err;
  const std::string page = ReadAll(dir / "index.html");
  // Every image the page names is beside it, an SVG document; nothing is
  // fetched from anywhere else.
  const std::regex src("src=\"([^\"]+)\"");
  int images = 0;
  // The iterator refers to page and src without copying them, so both must outlive the loop.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), src); it != std::sregex_iterator();
       ++it, ++images) {
    const std::string name = (*it)[1];
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(ReadAll(dir / name).find("<svg"), std::string::npos) << name;
  }
  // Without this count a page that names no image would pass the loop unchecked.
  EXPECT_EQ(images, 4);
  // This rules out even a namespace address in the page, so SVG markup that carries one has to
  // stay in the image files.
  EXPECT_EQ(page.find("http"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The fleet table: the farm's last contact failed, its status is from the
  // one before, and only its open alert shows.
  EXPECT_NE(page.find("<td>farm</td><td>00067890</td><td>2026-06-02T06:00:00Z</td><td>no answer</td><td>18</td>"
                      "<td>92</td><td>-31.0</td><td>battery: battery at 18 %</td>"),
            std::string::npos);
  EXPECT_EQ(page.find("cleared long ago"), std::string::npos);
  // The farm's Ld equals its limit: in the daily table, not an exceedance.
  EXPECT_NE(page.find("<tr><td>2026-06-01</td><td class=\"exceeds\">60.0</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>2026-06-01</td><td>55.0</td><td>–</td>"), std::string::npos);
  // A row of the exceedance list: date, indicator, level, limit.
  EXPECT_NE(page.find("<tr><td>2026-06-01</td><td>Lden</td><td>66.4</td><td>55</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("No level above its limit."), std::string::npos);
}

TEST(ReportBatch, IndicatorsFromAStoreFile) {
  TwoLoggers f;
  const std::string batch = KX410_BATCH_PROGRAM;
  const std::string store = (f.folder.path / "kx410.sqlite").string();
  // Runs the built program itself. No --store is given, so the change of folder is what leads it
  // to the fixture's file; "--out -" writes to standard output.
  const Outcome o = RunShell("cd '" + f.folder.path.string() + "' && '" + batch +
                             "' report indicators --from 2026-06-01 --to 2026-06-01 --timezone Europe/London"
                             " --logger farm --limits day=55 --out -");
  EXPECT_EQ(o.status, 0);
  // Cuts the output before the Le row, leaving the title line and the Ld row to compare.
  EXPECT_EQ(o.output.substr(0, o.output.find("\nfarm,2026-06-01,Le,")),
            "logger,date,indicator,level_db,coverage,limit_db,exceeds\nfarm,2026-06-01,Ld,55.0,1.000,55,false");
  // No store there, a file that is no store, and a usage error.
  f.folder.Write("junk.sqlite", std::string(4096, 'x'));
  // Status 5 stands for a store that cannot be read and 2 for wrong usage; the last case names the
  // good store, so only its missing --to can fail.
  for (const auto& [store, words, status] :
       {std::tuple{"missing.sqlite", "indicators --from 2026-06-01 --to 2026-06-01", 5},
        std::tuple{"junk.sqlite", "indicators --from 2026-06-01 --to 2026-06-01", 5},
        std::tuple{"kx410.sqlite", "indicators --from 2026-06-01", 2}}) {
    // The error stream is dropped, so the empty output checked below concerns standard output
    // alone.
    const Outcome bad = RunShell("cd '" + f.folder.path.string() + "' && '" + batch + "' report --store " + store +
                                 " " + words + " 2>/dev/null");
    EXPECT_EQ(bad.status, status) << store << " " << words;
    EXPECT_EQ(bad.output, "");
  }
}

}  // namespace
}  // namespace kx410::test
