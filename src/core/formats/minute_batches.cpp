#include "core/formats/minute_batches.h"

#include "core/formats/backup_reader.h"

namespace kv {
namespace {

std::atomic<int> minuteThreads{0};

}  // namespace

int setBackupMinuteThreads(int threads) { return minuteThreads.exchange(std::max(0, threads)); }

int minuteThreadCount() {
  const int set = minuteThreads.load();
  return std::clamp(set > 0 ? set : usableCores(), 1, kMaxMinuteThreads);
}

bool MinuteBatches::nextLine(std::string_view& line) {
  if (lineHeld_) {
    line = heldLine_;
    lineHeld_ = false;
    return true;
  }
  if (fileDone_ || !reader_.next(line)) {
    fileDone_ = true;
    return false;
  }
  return true;
}

void MinuteBatches::readNextBatch() {
  std::string_view line;
  while (nextEnds_.size() < kBatchLines && nextText_.size() < kBatchBytes && nextLine(line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {  // the section ends: the reader goes on from this line
      heldLine_ = line;
      lineHeld_ = true;
      return;
    }
    nextText_.append(line.data(), line.size());
    nextEnds_.push_back(nextText_.size());
    nextNumbers_.push_back(reader_.lineNumber());
  }
}

void MinuteBatches::storeRecords(size_t side) {
  for (const PendingRecord& r : pending_)
    if (sides_ == 1 || side_[r.position] == side)
      devices_[r.position]->data.minutes.insert_or_assign(r.record->timeStamp, std::move(*r.record));
}

void MinuteBatches::storePending() {
  if (pending_.empty()) return;
  pool_.run(sides_, [this](size_t side) { storeRecords(side); });
  pending_.clear();
}

void MinuteBatches::next(const std::vector<Inverter*>& devices) {
  // Fresh series memory costs the kernel's zeroing of its pages, as much as reading the lines:
  // hence the devices' records are stored on several threads.
  devices_ = devices;
  size_t sides = 0;
  side_.assign(devices_.size(), 0);
  for (size_t p = 0; p < devices_.size(); ++p) {
    if (!devices_[p]) continue;
    size_t q = 0;
    while (q < p && devices_[q] != devices_[p]) ++q;
    side_[p] = q < p ? side_[q] : static_cast<uint16_t>(sides++ % static_cast<size_t>(threads_));
  }
  sides = std::min(sides, static_cast<size_t>(threads_));
  sides_ = pending_.size() < 64 ? 1 : sides;
  text_.swap(nextText_);
  ends_.swap(nextEnds_);
  numbers_.swap(nextNumbers_);
  nextText_.clear();
  nextEnds_.clear();
  nextNumbers_.clear();
}

}  // namespace kv
