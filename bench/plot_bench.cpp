// The plot's default view of data files of one, ten and a hundred full
// buffers, measured.
//
//   build/bench/plot_bench [--runs N]
//
// A full buffer (2047 records at one-minute intervals) is downloaded from
// the in-process logger on the headless back-end; its block is then written
// again with its data lines repeated ten and a hundred times, as one long
// measurement would give. Each file is plotted in a process of its own,
// from the ENTER after its name to the graph drawn and waiting for keys
// (the default view: 200 lines from the start of the block). Reported: the
// wall time (median of N runs, default 5), the process's peak resident
// memory, and both as ratios to the one-buffer file, against the goal of
// 1.5.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/headless/headless.h"
#include "sim/logger.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;

namespace {

constexpr int kBaud = 19200;

// Downloads a full buffer 1 into data/FULL.csv of `folder`.
void DownloadFullBuffer(const fs::path& folder) {
  HeadlessPlatform::Options o;
  o.workingFolder = folder;
  HeadlessPlatform platform(o);
  sim::LoggerConfig config;
  config.baud = kBaud;
  config.prefill = {sim::PrefilledBuffer{"Full", 36.0, 1, 0}};
  sim::Logger logger(config);
  platform.peerSerial().Attach("COM1", &logger);
  Script script;
  LinkAndSaveBufferOne(script, platform.display(), platform.scriptedKeys());
  RunHeadless(platform, script, 1200000000);
}

// The block of `from` with its data lines (those after the first) written
// `times` times over.
void Multiply(const fs::path& from, const fs::path& to, int times) {
  std::ifstream in(from, std::ios::binary);
  std::vector<std::string> head, data;
  bool inData = false;
  for (std::string line; std::getline(in, line);) {
    if (!inData) {
      head.push_back(line);
      inData = line.size() > 3 && (line[2] == '/' || line[3] == '/');
    } else {
      data.push_back(line);
    }
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  for (const auto& l : head) out << l << '\n';
  for (int k = 0; k < times; ++k)
    for (const auto& l : data) out << l << '\n';
}

struct Figures {
  double seconds = 0;
  double peakMb = 0;
};

// Plots data/NAME.csv of `folder` in a child process; its time and peak
// memory.
Figures PlotInChild(const fs::path& folder, const std::string& name) {
  rusage usage{};
  const double seconds = InChild(
      "plot_bench",
      [&] {
        double drawn = -1;
        HeadlessPlatform::Options o;
        o.workingFolder = folder;
        HeadlessPlatform platform(o);
        const Framebuffer& f = platform.display();
        auto& keysIn = platform.scriptedKeys();
        Wall::time_point entered{};
        Script script;
        script
            .When(
                "the start screen", [&] { return StartScreen(f); }, [&] { keysIn.Push(keys::F(5)); })
            .When(
                "the plot prompt", [&] { return RowHas(f, 15, "Enter Name File of File to Plot"); },
                [&] {
                  for (char c : name) keysIn.Push(std::string(1, c));
                })
            .When(
                "the name typed", [&] { return keysIn.Waiting() == 0; },
                [&] {
                  entered = Wall::now();
                  keysIn.Push(keys::kEnter);
                })
            .When(
                "the graph", [&] { return f.TextAt(59, 44, 6) == "Redraw"; }, [&] { drawn = Since(entered); });
        RunHeadless(platform, script, 1200000000);
        return drawn;
      },
      &usage);
  if (seconds < 0) throw std::runtime_error("plotting " + name + " failed");
  return {seconds, PeakMegabytes(usage)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::cerr << "usage: plot_bench [--runs N]\n";
      return 2;
    }
  }
  try {
    const fs::path folder = PrepareFolder("kx410-plot-bench", kBaud);
    DownloadFullBuffer(folder);
    const int times[] = {1, 10, 100};
    for (int t : times)
      Multiply(folder / "data" / "FULL.csv", folder / "data" / ("X" + std::to_string(t) + ".csv"), t);

    std::printf("plot, default view (200 lines from the block's start), headless, median of %d runs\n", runs);
    std::printf("  %-6s %10s %10s %10s %10s %10s   goal: ratios <= 1.5\n", "file", "MB on disk", "time ms",
                "time ratio", "peak MB", "mem ratio");
    Figures base{};
    for (int t : times) {
      const std::string name = "X" + std::to_string(t);
      std::vector<double> seconds;
      double peak = 0;
      for (int r = 0; r < runs; ++r) {
        const Figures fig = PlotInChild(folder, name);
        seconds.push_back(fig.seconds);
        peak = std::max(peak, fig.peakMb);
      }
      std::sort(seconds.begin(), seconds.end());
      const Figures fig{seconds[seconds.size() / 2], peak};
      if (t == 1) base = fig;
      const double size = static_cast<double>(fs::file_size(folder / "data" / (name + ".csv"))) / 1e6;
      std::printf("  %-6s %10.2f %10.2f %10.2f %10.2f %10.2f\n", (std::to_string(t) + "x").c_str(), size,
                  fig.seconds * 1000, fig.seconds / base.seconds, fig.peakMb, fig.peakMb / base.peakMb);
    }
    fs::remove_all(folder);
  } catch (const std::exception& e) {
    std::cerr << "plot_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
