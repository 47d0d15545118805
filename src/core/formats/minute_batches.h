#pragma once
// The minute section of a backup file, read on the cores the process may run on (both layouts'
// readers use it): its lines are gathered into batches; a batch is read in runs of lines on
// several threads (the lines are independent of each other), the reader then takes each line's
// effects (devices looked up, log lines, notes) in file order on the calling thread and hands the
// records over, which go into their devices' series while the next batch is read. While a full
// batch is read, the calling thread reads the next batch's lines from the file (up to the
// section's end, a line it holds back for the reader) before it joins the others. Whether one
// thread or many: the file is read ahead the same way, so that what the line reader logs and
// notes (a line too long) comes at the same place, and the result is the same.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/line_reader.h"
#include "core/base/worker_pool.h"
#include "core/model/inverter.h"

namespace kv {

// The threads that read minute lines: as setBackupMinuteThreads set them, else one for each core
// the process may run on; 1 to kMaxMinuteThreads.
int minuteThreadCount();

class MinuteBatches {
 public:
  // Large enough that waking the threads costs little beside reading a batch, small enough that
  // the lines read but not yet stored take little memory beside the records (about 3 MB).
  // A batch also ends at kBatchBytes of text, so that lines of many groups (whose records take
  // many times the text) hold little memory too.
  static constexpr size_t kBatchLines = 2048;
  static constexpr size_t kBatchBytes = size_t{2} << 20;

  explicit MinuteBatches(LineReader& reader) : reader_(reader) {}

  // Asked once per import.
  int threads() const { return threads_; }

  // The next line of the file: first the one the read-ahead held back (the reader's line number
  // is still that line's).
  bool nextLine(std::string_view& line);

  // Adds the reader's current line to the batch; true when the batch is full.
  bool add(std::string_view line) {
    text_.append(line.data(), line.size());
    ends_.push_back(text_.size());
    numbers_.push_back(reader_.lineNumber());
    return full();
  }
  bool empty() const { return ends_.empty(); }
  bool full() const { return ends_.size() >= kBatchLines || text_.size() >= kBatchBytes; }
  size_t size() const { return ends_.size(); }
  std::string_view line(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  long lineNumber(size_t i) const { return numbers_[i]; }

  // Reads the batch: readLine(part, i) for every line i, on the thread numbered `part` (below
  // threads()), in runs of 64 lines as each thread gets to them. Meanwhile the records handed over
  // for the batch before go into their series, on the threads that store them: storing them has
  // no effect beyond their series, and reading this batch touches neither those series nor the
  // lines they come from. A full batch while the section goes on: the calling thread reads the
  // next batch first.
  template <class ReadLine>
  void read(ReadLine&& readLine);

  // After read(), in file order: a record waiting for the series of the device at `position`; it
  // stays where it is (with the line it was read from) until the next batch has been read.
  void handOver(size_t position, MinuteData* record) {
    // Written in place: a record built on the stack and copied in whole waits for its two halves.
    PendingRecord& r = pending_.emplace_back();
    r.position = position;
    r.record = record;
  }

  // After the batch's lines: the devices by position (null where none) of the records handed
  // over, shared out among the threads (the positions of one device stay with its thread), each
  // storing its devices' records. The next batch, read ahead or empty, becomes the batch.
  void next(const std::vector<Inverter*>& devices);

  // Every record handed over into its series: before the section (or the file) goes on.
  void storePending();

  // Stores the batch with storeBatch() (which reads it, hands its records over and calls next());
  // a full one is followed at once by the next, read meanwhile, while that is full too. A batch
  // cut short by the section's end waits for the reader, which stores it at that line (or at the
  // file's end). Then every record read is in its series.
  template <class StoreBatch>
  void storeBatches(StoreBatch&& storeBatch) {
    while (!empty()) {
      storeBatch();
      if (!full()) break;
    }
    storePending();
  }

 private:
  struct PendingRecord {
    size_t position;
    MinuteData* record;
  };
  void readNextBatch();
  void storeRecords(size_t side);

  LineReader& reader_;
  // The batch: the lines' text one after the other, where each ends, their numbers.
  std::string text_;
  std::vector<size_t> ends_;
  std::vector<long> numbers_;
  // The next batch, read while the batch above is.
  std::string nextText_;
  std::vector<size_t> nextEnds_;
  std::vector<long> nextNumbers_;
  std::string_view heldLine_;  // the line that ended the next batch (valid until the reader moves)
  bool lineHeld_ = false;
  bool fileDone_ = false;  // the reader has given its last line
  // The records waiting for their series: the position (devices_ holds its device).
  std::vector<PendingRecord> pending_;
  std::vector<Inverter*> devices_;
  std::vector<uint16_t> side_;  // by position: the thread that stores its device's records
  size_t sides_ = 0;            // the threads that store pending_ (each its devices)
  int threads_ = minuteThreadCount();
  WorkerPool pool_;  // the reading threads beside this one
};

template <class ReadLine>
void MinuteBatches::read(ReadLine&& readLine) {
  const size_t count = ends_.size();
  const bool readNext = full() && !lineHeld_ && !fileDone_;
  constexpr size_t kRun = 64;
  const size_t threads = static_cast<size_t>(threads_);
  const size_t storing = pending_.empty() ? 0 : sides_;
  const size_t parts =
      std::max(storing, readNext ? threads : std::min<size_t>(threads, std::max<size_t>(1, count / kRun)));
  std::atomic<size_t> taken{0};
  pool_.run(parts, [&](size_t part) {
    if (readNext && part == 0) readNextBatch();
    if (part < storing) storeRecords(part);
    for (size_t from; (from = taken.fetch_add(kRun)) < count;)
      for (size_t i = from, to = std::min(count, from + kRun); i < to; ++i) readLine(part, i);
  });
  pending_.clear();
}

}  // namespace kv
