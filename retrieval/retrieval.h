#pragma once
// Download of the statistical buffers into data files: the "Save" action of
// menu page 1. One buffer, or all of them ("Dump ALL"), is copied from the
// linked logger into a ".csv" file (and a ".dat" file of short-term Leq
// samples with the short Leq history option) in the data folder; each
// download appends one block to the files of the chosen name.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "link/records.h"
#include "platform/files.h"
#include "retrieval/data_file.h"
#include "retrieval/save_checks.h"
#include "retrieval/stream_frames.h"

namespace kx410 {

class Link;
class Prompter;
class Runtime;
class Screen;
struct AccessCodes;
struct Settings;

// Sees every record of a download as it is taken, beside the data files
// (or instead of them): the store keeps the same records the files get.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // Before the first record: the header the files' block is written from.
  virtual void Began(const DataFileHeader& header) = 0;
  // Each record's 19 bytes after the ">" and what the data files made of it.
  virtual void Took(std::span<const uint8_t, kRecordSize> bytes, const DownloadLines::Output& out) = 0;
};

class Retrieval {
 public:
  // The data path comes from `settings`; the service and marker codes
  // decide what the files show of the logger's markers.
  Retrieval(Runtime& runtime, Screen& screen, Prompter& prompter, Link& link, const Settings& settings,
            const AccessCodes& access)
      : runtime_(runtime),
        screen_(screen),
        prompter_(prompter),
        link_(link),
        settings_(settings),
        access_(access) {}

  // The "Save" action: asks for a buffer and a file name, downloads, then
  // reports how many interval records were saved. Once the command has gone
  // out it ends only with the logger's end marker or with failure 77 (the
  // failure handler then takes over, and the lines written so far stay).
  void SaveBuffer();

  // The download of the Save action without its questions and report, for
  // a program that knows the buffer (1..8, 0 for all) and the file name
  // already: the settings block where the options need it, the download
  // into the files of `name` and the files closed. Returns the number of
  // interval records saved. Failures go to the failure handling as in
  // SaveBuffer.
  int32_t DownloadBuffer(int buffer, const std::string& name);
  // The same with the settings block read already by ReadSettingsIfUsed
  // (whose re-cycled flag the caller checks first, as the dialog does).
  int32_t DownloadBuffer(int buffer, const std::string& name, const SettingsBlock& settings);

  // The same with `observer` shown every record; with an empty `name` no
  // data file is written, the records go to the observer alone.
  int32_t DownloadBuffer(int buffer, const std::string& name, const SettingsBlock& settings,
                         DownloadObserver& observer);

  // The settings block when the logger's options need it (the short Leq
  // history or the analog statistics), read as the Save action reads it
  // before its first question; all 0 (not read) otherwise.
  SettingsBlock ReadSettingsIfUsed();

  // What the last download that reached the logger's end marker got of
  // what the headers say the buffer holds: a download that is not whole
  // says so after its report.
  const DownloadTally& LastTally() const { return tally_; }

  // The interval records saved so far by the download in progress; nullopt
  // when none is running.
  std::optional<int32_t> RecordsSaved() const { return recordsSaved_; }

  // Closes the data files if a download left them open (the failure
  // handler's clean-up). Never throws for the files' sake: a failure while
  // closing goes to the failure handler like any other.
  void CloseDataFiles();

  // Where the files of `name` go: the data path without its trailing blanks,
  // "\" and the name. Throws PlatformError 76 for an empty data path, which
  // would otherwise mean the root of the disk.
  static std::string DataFileStem(const std::string& dataPath, const std::string& name);

 private:
  // Step by step, as the operator sees it.
  SettingsBlock ReadSettingsBlock();
  std::optional<int> AskBuffer(const SettingsBlock& settings);
  std::optional<std::string> AskFileName(int buffer);
  void ShowRefusal(const SaveRefusal& refusal);
  int32_t Download(int buffer, const std::string& name, const SettingsBlock& settings);
  void StreamedExchange(DownloadLines& lines, StreamFrames& frames, int32_t expected);
  void AcknowledgedExchange(DownloadLines& lines);
  void Keep(DownloadLines& lines, std::span<const uint8_t> bytes, bool acknowledged);
  void Report(int buffer, int32_t recordCount, const DownloadTally& tally);
  void Finish();

  // Byte-level helpers.
  int ReadAnswerByte();
  // Drains until the line has been quiet for one clock step: the rest of a
  // spoilt record is still arriving when its lead byte is read.
  void DrainUntilQuiet();

  // File helpers; every failure goes to the failure handler.
  std::unique_ptr<TextWriter> OpenForAppend(const std::string& name, const char* extension);
  void WriteLines(std::unique_ptr<TextWriter>& file, const std::vector<std::string>& lines);
  void CloseFile(std::unique_ptr<TextWriter>& file);

  Runtime& runtime_;
  Screen& screen_;
  Prompter& prompter_;
  Link& link_;
  const Settings& settings_;
  const AccessCodes& access_;
  // The data files of the download in progress.
  std::unique_ptr<TextWriter> csv_;
  std::unique_ptr<TextWriter> dat_;
  std::optional<int32_t> recordsSaved_;
  DownloadTally tally_;
  DownloadObserver* observer_ = nullptr;
  bool files_ = true;
};

}  // namespace kx410
