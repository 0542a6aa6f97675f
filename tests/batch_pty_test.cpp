// The kx410-batch program for real, against kx410-sim on a pseudo-terminal:
// status --json and a download as the README shows them, and SIGTERM in the
// middle of a download.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/posix/launch.h"
#include "real_support.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

const std::string kBatch = KX410_BATCH_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";
const std::string kShippedDef = std::string(KX410_SOURCE_DIR) + "/work/KX410.DEF";

// Starts kx410-batch with its output streams into files of `folder`.
pid_t Start(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return StartProgram(kBatch, folder, args);
}

TEST(BatchPty, StatusJsonAndADownloadAsTheReadmeShowsThem) {
  const auto folder = MakeTempFolder();
  SimulatorProcess sim(kSim, {"--prefill", "2:15"}, 5000, true);
  const std::vector<std::string> options = {"--def",  kShippedDef, "--folder", (folder / "data").string(),
                                            "--port", sim.device()};
  std::vector<std::string> status = options;
  status.insert(status.end(), {"status", "--json"});
  ASSERT_EQ(WaitForExit(Start(folder, status)), 0) << ReadWhole(folder / "err.txt");
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"serial\"] and d[\"buffers\"][0][\"title\"] == \"Prefilled 1\", d' " +
      (folder / "out.txt").string();
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadWhole(folder / "out.txt");
  EXPECT_EQ(ReadWhole(folder / "err.txt"), "");  // not a terminal: no progress

  std::vector<std::string> download = options;
  download.insert(download.end(), {"download", "1", "SITE1"});
  ASSERT_EQ(WaitForExit(Start(folder, download)), 0) << ReadWhole(folder / "err.txt");
  const std::string out = ReadWhole(folder / "out.txt");
  EXPECT_NE(out.find(" Statistics from B 1 have been saved. "), std::string::npos) << out;
  const std::string csv = ReadWhole(folder / "data/SITE1.csv");
  EXPECT_NE(csv.find("\"Measurement Title\",\"\",\"\",\"\",\"Prefilled 1\"\r\n"), std::string::npos) << csv;
  const long saved = std::stol(out);
  EXPECT_GT(saved, 4);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 16 + saved - 1);  // the start marker leaves no line
  std::filesystem::remove_all(folder);
}

TEST(BatchPty, PortsFileAndTrafficLog) {
  const auto folder = MakeTempFolder();
  SimulatorProcess sim(kSim, {"--prefill", "1:15"}, 5000, true);
  std::filesystem::copy_file(kShippedDef, folder / "KX410.DEF");
  // The device behind the definitions file's COM1, from ports.conf beside it.
  std::ofstream(folder / "ports.conf") << "COM1 = " << sim.device() << "\n";
  const std::string command = "cd " + folder.string() + " && " + kBatch +
                              " --log traffic.log status > out.txt 2> err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWhole(folder / "err.txt");
  EXPECT_NE(ReadWhole(folder / "out.txt").find("buffer 1"), std::string::npos);
  const std::string log = ReadWhole(folder / "traffic.log");
  EXPECT_NE(log.find("kx410-batch "), std::string::npos) << log;
  EXPECT_NE(log.find("COM1 > "), std::string::npos) << log;
  EXPECT_NE(log.find("COM1 < "), std::string::npos) << log;
  std::filesystem::remove_all(folder);
}

TEST(BatchPty, TheTrafficLogIsAppendedRunAfterRunAndAFullStandardOutputIsStatus5) {
  const auto folder = MakeTempFolder();
  SimulatorProcess sim(kSim, {"--prefill", "1:15"}, 5000, true);
  const std::string batch = kBatch + " --def " + kShippedDef + " --folder " + (folder / "data").string() +
                            " --port " + sim.device() + " --log " + (folder / "t.log").string();
  ASSERT_EQ(std::system((batch + " status > " + (folder / "out.txt").string() + " 2>&1").c_str()), 0)
      << ReadWhole(folder / "out.txt");
  // The second run's report goes to a full disk: its log is kept after the
  // first's, and the run ends with 5 and the system's reason.
  const int full = std::system((batch + " status --json > /dev/full 2> " + (folder / "err.txt").string()).c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 5) << full << " " << ReadWhole(folder / "err.txt");
  EXPECT_EQ(ReadWhole(folder / "err.txt"),
            "kx410-batch: standard output could not be written: No space left on device\n");
  const std::string log = ReadWhole(folder / "t.log");
  const size_t first = log.find("kx410-batch "), separator = log.find("\n" + std::string(72, '-') + "\n"),
               second = log.find("kx410-batch ", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_EQ(first, 0u);
  EXPECT_LT(separator, second);
  EXPECT_EQ(separator + 74, second) << log;
  EXPECT_NE(log.find("COM1 < ", second), std::string::npos) << log;
  std::filesystem::remove_all(folder);
}

TEST(BatchPty, SigtermEndsADownloadTheOrderlyWay) {
  const auto folder = MakeTempFolder();
  // Six hours at one-minute intervals, streamed at 1200 baud: a minute of line time.
  SimulatorProcess sim(kSim, {"--prefill", "6:1", "--baud", "1200"}, 5000, true);
  const pid_t pid = Start(folder, {"--def", kShippedDef, "--baud", "1200", "--folder", (folder / "data").string(),
                                   "--port", sim.device(), "download", "1", "LONG"});
  const auto csv = folder / "data/LONG.csv";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(csv)), {}, '\n') < 16 + 5 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 1);
  EXPECT_EQ(ReadWhole(folder / "err.txt"), "kx410-batch: stopped by SIGTERM\n");
  const std::string text = ReadWhole(csv);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 16 + 5);
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 16 + 6 * 60 - 10);
  std::filesystem::remove_all(folder);
}

// A download ended from outside: with SIGTERM the batch lets the stream run
// out before it gives the port back; with SIGKILL nothing of it runs and the
// logger streams on. Either way the next status is the logger's own, read
// once the line has gone quiet, or a failed link; never the stream taken for
// a status with exit 0.
TEST(BatchPty, TheStatusAfterAKilledDownloadIsTheLoggersOrAFailedLink) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    const auto folder = MakeTempFolder();
    // Eight hours at one-minute intervals at 19200 baud: 481 records, 5.5 s
    // of line time, less than linking and a stop wait for the line (6.6 s),
    // and long enough for the signal to come in the middle.
    SimulatorProcess sim(kSim, {"--prefill", "8:1", "--baud", "19200", "--serial", "12-34-56"}, 5000, true);
    const std::vector<std::string> options = {
        "--def", kShippedDef, "--baud", "19200", "--folder", (folder / "data").string(), "--port", sim.device()};
    std::vector<std::string> download = options;
    download.insert(download.end(), {"download", "1", "KILLED"});
    const pid_t pid = Start(folder, download);
    const auto csv = folder / "data/KILLED.csv";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(csv)), {}, '\n') < 16 + 20 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, signal);
    EXPECT_EQ(WaitForExit(pid), signal == SIGTERM ? 1 : 128 + SIGKILL);

    std::vector<std::string> status = options;
    status.insert(status.end(), {"status", "--json"});
    const int exit = WaitForExit(Start(folder, status));
    const std::string out = ReadWhole(folder / "out.txt");
    const std::string err = ReadWhole(folder / "err.txt");
    if (exit == 0) {
      EXPECT_NE(out.find("\"serial\":\"123456\""), std::string::npos) << out;
      EXPECT_NE(out.find("\"title\":\"Prefilled 1\""), std::string::npos) << out;
    } else {
      // A line that a stall of the simulator left looking quiet for a moment.
      EXPECT_EQ(exit, 3) << err;
      EXPECT_EQ(err.rfind("kx410-batch: the logger did not answer (Error 77)", 0), 0u) << err;
      EXPECT_EQ(out, "");
    }
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace kx410::test
