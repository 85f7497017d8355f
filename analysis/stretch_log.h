// The stretch log: the first cycle's stretch logged for the cycles after it, one entry for each record
// (a snapshot of the record, or, for an element that gives the same in every cycle, what working it
// out gave), and the record source of a later cycle that resumes at one of its sfig_org records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/stretch_source.h"
#include "analysis/usage_weights.h"
#include "analysis/worked_out_element.h"
#include "reader/conversion.h"
#include "reader/record_reader.h"
#include "textio/spool_file.h"

namespace tavlo {

class StretchLog {
 public:
  // Made before the first cycle of a conversion with partial drawings. `keeps_worked_out`: elements may
  // be logged worked out (not where something takes every element each cycle works out).
  StretchLog(Conversion& conv, UsageFiles& usage, bool keeps_worked_out);
  ~StretchLog();
  StretchLog(const StretchLog&) = delete;
  StretchLog& operator=(const StretchLog&) = delete;

  // The first cycle's source: `drawing`'s records, logged as pass 3 reads them and works them out. From
  // the first sfig_org record on: a later cycle resumes at one of them, so the records before the first
  // are never taken again. After a record that could not be logged no later cycle takes any.
  StretchSource& Logging(StretchSource& drawing);
  // The source of a later cycle that resumes at a logged sfig_org record: the record at the resume
  // point is then the current record, split and not tokenised, as Open() leaves it. Null where the log
  // does not hold the resume point (the cycle reads the drawing).
  StretchSource* ReplayFromResumePoint();

 private:
  class Logger;
  class Replay;
  class ReplayCheck;

  // The first cycle, pass 3: each record read (the layer record that ends the stretch included), each
  // record worked out, and the layer record.
  void Log();
  void LogWorkedOut();
  void Complete();
  void DropEntries();
  void ForgetPending();
  bool AppendPending();
  // The reading at the resume point's entry, split and not tokenised, as Open() leaves it.
  void ReopenAt(uint64_t offset);
  // Pass 3 of a later cycle: the next record to work out, the worked-out entries before it recorded as
  // they were logged.
  void NextReplayedRecord();
  void NextReplayedPlacementRecord();

  Conversion& conv_;
  UsageFiles& usage_;
  const bool may_keep_worked_out_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<Replay> replay_;

  // An entry for each record, in order: a snapshot of the record, or its element worked out.
  std::unique_ptr<SpoolFile> entries_;
  // The snapshots of the records of the worked-out entries, for the few a later cycle works out
  // again: their source records.
  std::unique_ptr<SpoolFile> source_records_;
  // An entry a later cycle may resume at (an sfig_org record): its record's number, the entry and
  // where it starts, where the source records go on, and where the usage records of the elements
  // after it start among the first cycle's.
  struct ResumeEntry {
    int64_t record_no = 0;
    int64_t entry = 0;
    uint64_t offset = 0;
    uint64_t source_offset = 0;
    uint64_t usage_offset = 0;
  };
  std::vector<ResumeEntry> resume_entries_;
  bool complete_ = false;  // the first cycle logged its whole stretch
  int64_t entry_count_ = 0;
  uint64_t usage_end_ = 0;  // where the first cycle's usage records of its elements end

  // While the first cycle logs: the pending entry, the record just read, until its element is worked
  // out; whether it mentions a word pass 4 looks for.
  std::string pending_;
  RecordReader::SnapshotForm pending_form_ = RecordReader::SnapshotForm::kNone;
  bool pending_mentions_ = false;
  // Elements are kept worked out until one depends on what came before it; then every later cycle
  // works every entry's record out again.
  bool keeps_worked_out_ = false;
  // The last writers: for each field of the element and for each group of slots (points, numbers,
  // strings), the entries whose traces last, as the steps and the tokenising declare what they write;
  // `source` is where the source record of a worked-out entry stands, or -1. A group of slots is
  // filled from its first slot, so its last writers are the entries no later entry fills as far: each
  // fills further than the next.
  struct LastWriter {
    int64_t entry = -1;
    int64_t source = -1;
    int64_t extent = 0;
  };
  LastWriter field_writers_[ElementWrites::kFieldCount];
  std::vector<LastWriter> point_writers_, number_writers_, string_writers_;

  // After the first cycle: the reworked entries, the worked-out entries whose records later cycles
  // work out again since their traces last, in order, with where each source record stands.
  std::vector<std::pair<int64_t, uint64_t>> reworked_;
  bool reworks_every_entry_ = false;
  std::unique_ptr<SpoolFile::Reader> reader_;
  std::unique_ptr<SpoolFile::Reader> source_reader_;
  // While a later cycle takes its records from the log: where its resume point's entry starts and
  // where the usage records of its elements start among the first cycle's, the next entry and the
  // next of `reworked_` at or after it, and the worked-out element read into for every entry.
  uint64_t replay_offset_ = 0;
  uint64_t replay_usage_offset_ = 0;
  int64_t replay_entry_ = 0;
  size_t next_reworked_ = 0;
  WorkedOutElement element_;
  // The test build's check of every replay (none in other builds).
  std::unique_ptr<ReplayCheck> check_;
};

}  // namespace tavlo
