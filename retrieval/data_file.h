#pragma once
// The statistical data files: a ".csv" file of interval statistics and a
// ".dat" file of short-term Leq samples. Each download appends one block (a
// header, then data lines) to each file; the plot reads the ".csv" block
// back. Pure: records in, lines out (without their CR LF); the download
// writes them.
//
// Fields are separated by a single comma; texts are written between double
// quotes without escaping, as the spreadsheets and the plot of the time read
// them; numbers have no blanks, at most seven significant digits, no zero
// before the point and no trailing zeros (45.5, 94, .0625, -2.5).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/records.h"
#include "retrieval/records.h"

namespace kx410 {

// Everything the header of one download's block is made of.
struct DataFileHeader {
  std::string version;        // the program version, 8 characters
  std::string serial;         // the logger serial number, 8 characters
  BufferHeader buffer;        // the downloaded buffer's header; NeverFilledHeader() for "Dump ALL"
  int unitsPerInterval = 16;  // memory units per interval record
  int stlInterval = 0;        // short-term Leq interval, settings block byte 11
  bool pressure = false;      // barometric pressure option: "Pressure" instead of "Battery"
};

// The header a "Dump ALL" block is written from: it was never read from the
// logger, so its fixed texts hold NUL bytes, its title is empty and its
// numbers are 0.
BufferHeader NeverFilledHeader();

// A number in the files' format: 94.1, 94, .5, -2.5, 0.
std::string DataNumber(double value);

// Lines 1..16 of a ".csv" block, from the empty line to the column titles.
std::vector<std::string> CsvHeaderLines(const DataFileHeader& header);
// Lines 1..14 of a ".dat" block.
std::vector<std::string> DatHeaderLines(const DataFileHeader& header);

// What the operator's service code unlocks in a data file: marker lines
// (the maker's or the service code) and restart lines (the service code).
struct DataAccess {
  bool markers = false;
  bool restarts = false;
};

// The ".csv" line of an interval record: a measurement line, a marker line
// (markers are written only for the access codes) or nothing.
std::optional<std::string> CsvRecordLine(const StatRecord& record, const std::string& date,
                                         const std::string& time, DataAccess access);

// The 15 ".dat" lines of a short-term Leq record, numbered from
// `sampleNumber` on, which moves past them. The first line carries the date
// and time of the latest interval record, the others a NUL byte in each.
std::vector<std::string> StlLines(const std::array<float, kStlValuesPerRecord>& values, const std::string& date,
                                  const std::string& time, int32_t& sampleNumber);

// One download's records turned into data file lines, in the order they
// arrive. Keeps the counts, the sample number and the date and time of the
// latest interval record across records. An interval record that cannot be
// what the logger measured (IsPossibleRecord) leaves no line and is counted
// as unreadable; its date does not stamp the short-term Leq lines after it.
class DownloadLines {
 public:
  struct Options {
    bool stlHistory = false;  // short Leq history option: ".dat" lines are written
    bool pressure = false;
    DataAccess access;
  };
  enum class Kind { Interval, ShortTermLeq, Ignored, Unreadable };
  struct Output {
    Kind kind = Kind::Ignored;
    std::vector<std::string> csv;
    std::vector<std::string> dat;
  };

  explicit DownloadLines(Options options) : options_(std::move(options)) {}

  // Takes the 19 bytes after a ">".
  Output Take(std::span<const uint8_t, kRecordSize> bytes);

  int32_t recordCount() const { return recordCount_; }  // interval records taken
  int32_t stlCount() const { return stlCount_; }        // short-term Leq records taken
  int32_t sampleNumber() const { return sampleNumber_; }
  int32_t readable() const { return readable_; }      // records of every kind taken, but the unreadable
  int32_t unreadable() const { return unreadable_; }  // interval records that cannot be right

 private:
  Options options_;
  int32_t recordCount_ = 0;
  int32_t stlCount_ = 0;
  int32_t sampleNumber_ = 0;
  int32_t readable_ = 0;
  int32_t unreadable_ = 0;
  std::string date_;  // of the latest interval record; empty before the first
  std::string time_;
};

}  // namespace kx410
