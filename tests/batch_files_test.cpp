// The files of kx410-batch: the logger's texts as UTF-8 for other programs,
// every file failure an exit 5 that names the file and the system's reason,
// whole files that a full disk cannot leave half written, data files that
// go back to their last whole line, exports read with a bound on a line,
// and the plot's file name row as the console draws it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "batch/plot_name.h"
#include "batch_support.h"
#include "common/code_page.h"
#include "common/failure.h"
#include "platform/files.h"
#include "platform/png.h"
#include "retrieval/data_file.h"
#include "sim/logger.h"

namespace kx410::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures";

// A title as the logger keeps it, in its code page: "é" and "°".
const std::string kPcTitle =
    "Caf\x82 Rue 12\xf8"
    "C";

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files a run left behind under the temporary names of whole-file writes.
std::vector<std::string> Leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(".kx410-", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

// Runs `body` in a child process whose files cannot grow past `bytes`: a
// write past it is cut short and then refused, as on a disk that fills up
// there. Returns the child's exit status.
int OnAFullDisk(rlim_t bytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(BatchText, CodePage850IsTheCharacterSetPythonKnowsByThatName) {
  const auto folder = MakeTempFolder();
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::ofstream(folder / "ours.txt", std::ios::binary) << Cp850ToUtf8(all);
  const std::string check =
      "python3 -c 'import sys; "
      "ours=open(sys.argv[1], encoding=\"utf-8\", newline=\"\").read(); "
      "theirs=bytes(range(1, 256)).decode(\"cp850\"); "
      "assert ours == theirs, [(i+1, a, b) for i, (a, b) in enumerate(zip(ours, theirs)) if a != b]' " +
      (folder / "ours.txt").string();
  EXPECT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(Cp850ToUtf8(kPcTitle),
            "Caf\xc3\xa9 Rue 12\xc2\xb0"
            "C");
  std::filesystem::remove_all(folder);
}

TEST(BatchText, TheLoggersTitleIsUtf8InTheExportAndTheJsonAndRawInTheDataFile) {
  sim::LoggerConfig config;
  config.options.serial = {5, 31, 7};
  sim::PrefilledBuffer b;
  b.title = kPcTitle;
  config.prefill.push_back(b);
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());

  const BatchResult status = batch.Run(&logger, {"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(Has(status.out,
                  "\"title\":\"Caf\xc3\xa9 Rue 12\xc2\xb0"
                  "C\""))
      << status.out;
  EXPECT_TRUE(Has(status.out, "\"serial\":\"053107\"")) << status.out;

  const BatchResult download = batch.Run(&logger, {"download", "1", "CAFE"});
  ASSERT_EQ(download.status, 0) << download.err;
  // The console's own file keeps the logger's bytes.
  EXPECT_TRUE(Has(batch.File("CAFE.csv"), "\"" + kPcTitle + "\"")) << batch.File("CAFE.csv");

  const BatchResult r = RunBatchIn(batch.folder, {"export", "data/CAFE.csv", "--out", "cafe.tidy.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Debian's Python, which python3-pandas is installed for.
  const std::string check =
      "/usr/bin/python3 -c 'import sys, pandas; "
      "d=pandas.read_csv(sys.argv[1], parse_dates=[\"time\"], dtype={\"serial\": str}); "
      "assert len(d) > 0; assert set(d[\"title\"]) == {\"Caf\\u00e9 Rue 12\\u00b0C\"}, set(d[\"title\"]); "
      "assert set(d[\"serial\"]) == {\"053107\"}, set(d[\"serial\"]); "
      "assert str(d[\"time\"].dtype).startswith(\"datetime64\"), d[\"time\"].dtype; "
      "assert d[\"time\"].notna().all()' " +
      (batch.folder / "cafe.tidy.csv").string();
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(BatchFiles, EveryFileFailureEndsWithFiveNamingThePathAndTheReason) {
  const auto folder = MakeTempFolder();
  std::filesystem::copy_file(kFixtures / "site1.csv", folder / "site1.csv");
  const std::string longName(300, 'x');
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string path;
    const char* reason;
  } cases[] = {
      {"a folder to export", {"export", folder.string()}, folder.string(), "Is a directory"},
      {"an over-long export name",
       {"export", "site1.csv", "--out", longName + ".csv"},
       longName + ".csv",
       "File name too long"},
      {"an export on a full disk", {"export", "site1.csv", "--out", "/dev/full"}, "/dev/full", "No space left"},
      {"a picture on a full disk", {"plot", "site1.csv", "--png", "/dev/full"}, "/dev/full", "No space left"},
      {"an over-long picture name",
       {"plot", "site1.csv", "--png", longName + ".png"},
       longName,
       "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BatchResult r = RunBatchIn(folder, c.args);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(Has(r.err, c.path)) << r.err;
    EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
    EXPECT_FALSE(Has(r.err, "serial")) << r.err;
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
  }
  std::filesystem::remove_all(folder);
}

TEST(BatchFiles, ADataFolderBehindALinkLoopIsAFileFailure) {
  LinkedBatch batch(ShippedFolder());
  std::filesystem::create_symlink("loop", batch.folder / "loop");
  sim::LoggerConfig config;
  config.prefill.push_back(sim::PrefilledBuffer{});
  sim::Logger logger(config);
  const BatchResult r = batch.Run(&logger, {"--folder", "loop", "download", "1", "A"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_TRUE(Has(r.err, (batch.folder / "loop").string())) << r.err;
  EXPECT_TRUE(Has(r.err, "Too many levels of symbolic links")) << r.err;
}

TEST(BatchFiles, AFullDiskLeavesTheEarlierFileAsItWasAndNoPartOfTheNewOne) {
  const auto folder = MakeTempFolder();
  std::filesystem::copy_file(kFixtures / "two_blocks.csv", folder / "two.csv");
  std::ofstream(folder / "plot.png") << "the earlier picture";
  std::ofstream(folder / "two.tidy.csv") << "the earlier export";
  // Room for the earlier files and the messages, not for a new picture or
  // export (a few kilobytes each).
  const rlim_t room = 600;
  ASSERT_GT(Slurp(kFixtures / "two_blocks.csv").size(), room);
  const struct {
    std::vector<std::string> args;
    std::string file;
    std::string earlier;
  } cases[] = {
      {{"plot", "two.csv", "--png", "plot.png"}, "plot.png", "the earlier picture"},
      {{"export", "two.csv", "--out", "two.tidy.csv"}, "two.tidy.csv", "the earlier export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const int status = OnAFullDisk(room, [&] {
      const BatchResult r = RunBatchIn(folder, c.args);
      std::ofstream(folder / "err.txt") << r.err;
      return r.status;
    });
    EXPECT_EQ(status, 5) << Slurp(folder / "err.txt");
    EXPECT_TRUE(Has(Slurp(folder / "err.txt"), "disk full (Error 61)")) << Slurp(folder / "err.txt");
    EXPECT_EQ(Slurp(folder / c.file), c.earlier);
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
  }
  // With room, the new file takes the earlier one's place.
  EXPECT_EQ(RunBatchIn(folder, {"plot", "two.csv", "--png", "plot.png"}).status, 0);
  int width = 0, height = 0;
  EXPECT_EQ(ReadScreenPng((folder / "plot.png").string(), width, height).size(), 640u * 480u);
  std::filesystem::remove_all(folder);
}

TEST(BatchFiles, ADownloadOnAFullDiskEndsItsFileWithAWholeLine) {
  sim::LoggerConfig config;
  sim::PrefilledBuffer day;
  day.hours = 24;  // some 8 KB of lines
  config.prefill.push_back(day);
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  // Room for the header and some lines, not for the whole buffer.
  const int status = OnAFullDisk(1500, [&] { return batch.Run(&logger, {"download", "1", "FULL"}).status; });
  EXPECT_EQ(status, 5);
  const std::string cut = batch.File("FULL.csv");
  ASSERT_GT(cut.size(), 1000u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\r\n");
  // The next download to the same name begins its block on a line of its own.
  const BatchResult again = batch.Run(&logger, {"download", "1", "FULL"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string both = batch.File("FULL.csv");
  ASSERT_EQ(both.rfind(cut, 0), 0u);
  EXPECT_EQ(both.substr(cut.size(), 11), "\r\n\"Tolvane ");
}

TEST(PlatformFiles, AWriteTheDiskRefusesGoesBackToTheLastWholeLine) {
  const auto folder = MakeTempFolder();
  const std::string head = "\"Date\",\"Time\",\"Lmax\"\r\n";
  std::ofstream(folder / "A.csv", std::ios::binary) << head;
  const std::string line = "\"5/3/1995\",\"9:05\",70.5,60.5,58,56,50,45,44,43.5,40,55,88,-2.5,900\r\n";
  // A limit that falls in the middle of a line.
  const rlim_t room = head.size() + 5 * line.size() + line.size() / 2;
  const int code = OnAFullDisk(room, [&] {
    DiskFiles files(folder);
    const auto writer = files.OpenAppend("A.csv");
    try {
      for (int k = 0; k < 100; ++k) writer->Write(line);
    } catch (const PlatformError& e) {
      return e.code();
    }
    return 0;
  });
  EXPECT_EQ(code, kDiskFull);
  std::string csv = Slurp(folder / "A.csv");
  EXPECT_EQ(csv, head + line + line + line + line + line);
  // A later download appended to the same file starts a line of its own.
  DiskFiles files(folder);
  const auto later = files.OpenAppend("A.csv");
  later->Write("\r\n\"Tolvane\"\r\n");
  later->Close();
  csv = Slurp(folder / "A.csv");
  EXPECT_EQ(csv.substr(csv.size() - line.size() - 13), line + "\r\n\"Tolvane\"\r\n");
  std::filesystem::remove_all(folder);
}

TEST(PlatformFiles, LinesReadWithABound) {
  const auto folder = MakeTempFolder();
  std::ofstream(folder / "f.txt", std::ios::binary) << "abcd\r\n"
                                                    << "abcde\n"
                                                    << "abc\n"
                                                    << std::string(100000, 'z') << "\r\n"
                                                    << "end";
  DiskFiles files(folder);
  const auto reader = files.OpenRead("f.txt");
  // A CR LF line end does not count towards the line's length.
  EXPECT_EQ(reader->ReadLine(4), std::optional<std::string>("abcd"));
  EXPECT_EQ(reader->ReadLine(4), std::nullopt);
  EXPECT_EQ(reader->ReadLine(4), std::optional<std::string>("abc"));
  EXPECT_EQ(reader->ReadLine(4), std::nullopt);
  EXPECT_EQ(reader->ReadLine(4), std::optional<std::string>("end"));
  EXPECT_TRUE(reader->AtEnd());
  std::filesystem::remove_all(folder);
}

TEST(BatchExport, AnOverlongLineIsNamedAndPassedOver) {
  const auto folder = MakeTempFolder();
  std::vector<std::string> lines;
  {
    std::ifstream in(kFixtures / "site1.csv", std::ios::binary);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  const size_t firstData = 16;  // 0-based: the empty line, banner, 12 header lines, empty line, titles
  ASSERT_EQ(lines.at(firstData - 1).rfind("\"Date\",\"Time\"", 0), 0u) << lines.at(firstData - 1);
  {
    std::ofstream out(folder / "long.csv", std::ios::binary);
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == firstData + 1) out << lines[k].substr(0, 30) << std::string(8 << 20, '9') << "\r\n";
      out << lines[k] << "\n";
    }
  }
  const BatchResult r = RunBatchIn(folder, {"export", "long.csv", "--out", "long.tidy.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "long.csv line " + std::to_string(firstData + 2) +
                             ": longer than 4096 characters, more than any line of a data file\n"))
      << r.err.substr(0, 300);
  EXPECT_TRUE(Has(r.err, "1 line(s) of long.csv could not be read as data and are not in the export")) << r.err;
  // Every data line of the file but the long one is a row.
  const std::string tidy = Slurp(folder / "long.tidy.csv");
  EXPECT_EQ(static_cast<size_t>(std::count(tidy.begin(), tidy.end(), '\n')), 1 + lines.size() - firstData);
  std::filesystem::remove_all(folder);
}

TEST(BatchPlot, TheFileNameAsTheConsoleNamesIt) {
  const std::filesystem::path work = "/srv/site";
  const struct {
    const char* dataPath;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"data                            ", "data/PLOT1.csv", "data\\PLOT1.csv"},
      {"data", "data\\PLOT1.csv", "data\\PLOT1.csv"},
      {"data", "/srv/site/data/PLOT1.csv", "data\\PLOT1.csv"},
      {"data", "./data/../data/PLOT1.csv", "data\\PLOT1.csv"},
      {"/srv/site/data", "data/PLOT1.csv", "/srv/site/data\\PLOT1.csv"},
      {"data", "old/2025/PLOT1.csv", "old\\2025\\PLOT1.csv"},
      {"data", "PLOT1.csv", "PLOT1.csv"},
      {"", "data/PLOT1.csv", "data\\PLOT1.csv"},
      {"data", "/tmp/PLOT1.csv", "/tmp\\PLOT1.csv"},
      {"data", "../other/PLOT1.csv", "/srv/other\\PLOT1.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(batch::ConsoleFileName(work, c.dataPath, c.typed), c.shown) << c.dataPath << " " << c.typed;
}

}  // namespace
}  // namespace kx410::test
