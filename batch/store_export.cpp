// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#include "batch/store_export.h"

#include "batch/export.h"
#include "batch/json.h"
#include "batch/outcome.h"
#include "common/code_page.h"
#include "common/failure.h"
#include "platform/files.h"
#include "store/sqlite_database.h"

namespace kx410::batch {
namespace {

// Turns the store's rows into CSV text and runs a sync against an opened store, reporting what it
// brought. An export opens the database read-only, and WriteStoreExport gathers rows into blocks
// that it hands to a callback, which writes to standard output or a file. For a sync, SyncRun
// opens the store when constructed; its Sync then passes the session to batch::Sync and prints the
// returned report through SyncLines or SyncJson. Both paths resolve the store's name against the
// run's working folder.
std::string StorePath(Run& run, const std::string& path) {
  return DiskFiles(run.env.workingFolder).Resolve(path).string();
}

int StoreFailure(Run& run, const store::StoreError& e) {
  run.env.err << "kx410-batch: " << e.what() << '\n';
  return kExitFile;  // the store is a file that could not be read or written
}

}  // namespace

// Rows are formatted as the store delivers them, so memory holds about one block of text, not the
// whole result. With no matching rows, `write` still gets the header line and the count is 0.
std::int64_t WriteStoreExport(store::Store& store, const store::ExportFilter& filter,
                              const std::function<void(const std::string&)>& write) {
  std::string text;
  for (const std::string& column : store::kExportColumns) text += (text.empty() ? "" : ",") + column;
  text += '\n';
  std::int64_t rows = 0;
  store.Export(filter, [&](const std::vector<std::string>& fields) {
    // Index 4 ties this loop to the order of the exported fields: if the title moves, the index
    // must move with it, or the wrong column is converted.
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k) text += ',';
      // The title is the logger's, in its code page; the rest is ASCII.
      text += CsvField(k == 4 ? Cp850ToUtf8(fields[k]) : fields[k]);
    }
    text += '\n';
    ++rows;
    // The size is tested after a whole row, so a block ends at a line end and may run past 65536
    // bytes by part of a row.
    if (text.size() >= 1 << 16) {
      write(text);
      text.clear();
    }
    return true;
  });
  write(text);
  return rows;
}

int RunStoreExport(const StoreExportCommand& c, Run& run) {
  store::ExportFilter filter{c.serial, c.from, c.to};
  try {
    // The store is opened before the output file, so a store that fails to open leaves an existing
    // output file untouched.
    const auto db = store::OpenSqlite(StorePath(run, c.store), {.read_only = true});
    store::Store store(*db);
    if (!c.out) {
      WriteStoreExport(store, filter, [&](const std::string& text) { run.env.out << text; });
      // Flushed before the stream is tested, so that a failure on text still buffered shows here
      // and not after success was returned.
      run.env.out << std::flush;
      if (!run.env.out) throw PlatformError::OfFile(kDeviceIoError, "standard output", "cannot be written");
      return kExitDone;
    }
    DiskFiles files(run.env.workingFolder);
    // Catches only the output file's errors; a StoreError raised while rows are read passes on to
    // the outer handler.
    try {
      const auto writer = files.OpenWrite(*c.out);
      WriteStoreExport(store, filter, [&](const std::string& text) { writer->Write(text); });
      writer->Close();
    } catch (const PlatformError& e) {
      Outcome o = FileFailureOutcome(e.code(), e.file().empty() ? *c.out : e.file(), e.reason());
      o.message = *c.out + ": " + o.message;
      run.env.err << "kx410-batch: " << o.message << '\n';
      return o.status;
    }
    return kExitDone;
  } catch (const store::StoreError& e) {
    return StoreFailure(run, e);
  }
}

std::vector<std::string> SyncLines(const SyncReport& r) {
  std::vector<std::string> lines;
  // A contact that never got as far as the logger's serial number shows "?".
  const std::string serial = r.contact.serial.value_or("?");
  for (const SyncedMeasurement& m : r.measurements) {
    std::string line = m.serial + " buffer " + std::to_string(m.buffer) + " " + m.start + ": " +
                       std::to_string(m.newRecords) + " new records, " + std::to_string(m.rejected) + " rejected" +
                       (m.complete ? "" : " (still logging)");
    if (m.newShortLeq) line += ", " + std::to_string(m.newShortLeq) + " short Leq values";
    if (!m.file.empty()) line += ", " + m.file + ".csv";
    lines.push_back(line);
  }
  if (r.measurements.empty()) lines.push_back(serial + ": nothing new, the store holds every record");
  for (const std::string& refusal : r.refusals) lines.push_back(serial + ": " + refusal);
  if (r.clockSet) lines.push_back(serial + ": logger clock set");
  return lines;
}

Json SyncJson(const SyncReport& r) {
  const store::ContactRow& c = r.contact;
  // An absent optional gives a default Json, so its key stays in the object.
  auto opt = [](const auto& v) -> Json { return v ? Json(*v) : Json(); };
  Json contact = Json::Object();
  contact.Add("serial", opt(c.serial))
      .Add("utc", c.utc)
      .Add("logger_clock", opt(c.loggerClock))
      .Add("clock_offset_s", opt(c.clockOffsetS))
      .Add("battery_percent", opt(c.batteryPercent))
      .Add("temperature_c", opt(c.temperatureC))
      .Add("memory_used_percent", opt(c.memoryUsedPercent))
      .Add("logging", c.logging ? Json(*c.logging != 0) : Json())
      .Add("current_buffer", opt(c.currentBuffer))
      .Add("outcome", c.outcome)
      .Add("exit_status", c.exitStatus)
      .Add("clock_set", r.clockSet);
  Json measurements = Json::Array();
  for (const SyncedMeasurement& m : r.measurements) {
    Json j = Json::Object();
    j.Add("serial", m.serial)
        .Add("buffer", m.buffer)
        .Add("start", m.start)
        .Add("new_records", m.newRecords)
        .Add("rejected_records", m.rejected)
        .Add("new_short_leq", m.newShortLeq)
        .Add("complete", m.complete)
        .Add("file", m.file.empty() ? Json() : Json(m.file + ".csv"));
    measurements.Push(std::move(j));
  }
  Json doc = Json::Object();
  doc.Add("contact", std::move(contact)).Add("measurements", std::move(measurements));
  return doc;
}

SyncRun::SyncRun(const SyncCommand& c, Run& run) : command_(c), run_(run) {
  // The database must be opened first, because the Store is built on it. command_ and run_ are
  // references, so both arguments must outlive this object.
  db_ = store::OpenSqlite(StorePath(run, c.store));
  store_ = std::make_unique<store::Store>(*db_);
  // Another writer holding the file is found now, before the call.
  store_->CheckWritable();
}

int SyncRun::Sync(Session& session) {
  SyncOptions options;
  options.modemNumber = run_.line.options.modemNumber;
  options.setClockIfOffS = command_.setClockIfOff;
  options.files = command_.files;
  // Qualified because the member Sync hides the namespace's function. If it throws, nothing below
  // runs and no report is printed.
  const SyncReport report = batch::Sync(session, *store_, options);
  run_.loggingTimerMode = session.Status().loggingTimerMode;
  if (command_.json) {
    run_.env.out << SyncJson(report).Text() << '\n';
  } else {
    for (const std::string& line : SyncLines(report)) run_.env.out << line << '\n';
  }
  if (report.contact.exitStatus != kExitDone && !report.contact.outcome.empty())
    run_.env.err << "kx410-batch: " << report.contact.outcome << '\n';
  return report.contact.exitStatus;
}

}  // namespace kx410::batch
