/*
 * Records what one command changes in the workbench and takes it back or applies it again. begin
 * copies the plain fields and hangs recorders on the series of the current installation; the
 * command runs; finish turns the recorders into deltas and compares the fields. A step holds old
 * records and only the keys of new ones, whose contents are fetched from the series when the step
 * is undone. Whole devices and installations are moved between workbench and step, not copied. The
 * last part sums up a step as a question to the user before a big change.
 */
#include "core/workbench/undo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "core/base/file_writer.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/workbench/workbench.h"

namespace kv {

namespace {

// --- records ----------------------------------------------------------------------------------

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The powers are compared bit by bit, so a NaN equals the same NaN and an untouched record is not
// taken for a changed one. With == it would differ from itself.
bool same(const MinuteData& a, const MinuteData& b) {
  return a.timeStamp == b.timeStamp && sameBits(a.pac, b.pac) && sameBits(a.pdc[0], b.pdc[0]) &&
         sameBits(a.pdc[1], b.pdc[1]) && sameBits(a.pdc[2], b.pdc[2]) && a.udc == b.udc &&
         a.eday == b.eday && a.extras() == b.extras() && a.rawChannels == b.rawChannels;
}

// Records found equal here drop out of the delta, so a field that is to be undone has to be in
// both lists, in the same order.
bool same(const DayData& a, const DayData& b) {
  return std::tie(a.timeStamp, a.day, a.month, a.year, a.eday, a.pacMax, a.channel35Energy, a.channel36Energy,
                  a.selfConsumptionWs, a.channel35IntWs) ==
         std::tie(b.timeStamp, b.day, b.month, b.year, b.eday, b.pacMax, b.channel35Energy, b.channel36Energy,
                  b.selfConsumptionWs, b.channel35IntWs);
}

bool same(const PeriodData& a, const PeriodData& b) {
  return std::tie(a.energy, a.timeStamp, a.day, a.month, a.year, a.channel35Energy, a.channel36Energy,
                  a.selfConsumptionKwh, a.channel35IntKwh) ==
         std::tie(b.energy, b.timeStamp, b.day, b.month, b.year, b.channel35Energy, b.channel36Energy,
                  b.selfConsumptionKwh, b.channel35IntKwh);
}

// The series are left out, as the recorders cover them. A field missing here, when it alone
// changes, leaves the step without field copies, and undo would not bring it back; a new field of
// the device belongs in both lists.
bool sameFields(const Inverter& a, const Inverter& b) {
  return std::tie(a.typeText, a.serialAlt, a.serial, a.name, a.channelCount, a.channels, a.index, a.connectedPdc,
                  a.stringCount, a.stringPower, a.stringModules, a.deviceFunction, a.interfaceIndex, a.inverterType,
                  a.meterKind, a.subKind, a.pacCorrection, a.hasTemperature, a.valuesTimesTen, a.parentMeter) ==
         std::tie(b.typeText, b.serialAlt, b.serial, b.name, b.channelCount, b.channels, b.index, b.connectedPdc,
                  b.stringCount, b.stringPower, b.stringModules, b.deviceFunction, b.interfaceIndex, b.inverterType,
                  b.meterKind, b.subKind, b.pacCorrection, b.hasTemperature, b.valuesTimesTen, b.parentMeter);
}

// Devices and totals are absent on purpose: they are compared on their own in finish.
bool sameFields(const Installation& a, const Installation& b) {
  return std::tie(a.deviceCounts, a.monthWeights, a.interfaceType, a.name, a.configLoaded, a.smallLoggerConfig) ==
         std::tie(b.deviceCounts, b.monthWeights, b.interfaceType, b.name, b.configLoaded, b.smallLoggerConfig);
}

// A device's or an installation's own fields, without the series (moved out for the copy, so
// nothing large is copied).
Inverter fieldsOf(Inverter& inv) {
  // The device is whole again on return, but its series have been moved away and back, which is
  // why it can't be const and why no recorder may be attached meanwhile.
  InverterData data = std::move(inv.data);
  Inverter copy = inv;
  inv.data = std::move(data);
  copy.data = InverterData{};
  return copy;
}

Installation fieldsOf(Installation& inst) {
  std::map<int32_t, Inverter> devices = std::move(inst.inverters);
  InverterData totals = std::move(inst.totals);
  Installation copy = inst;
  inst.inverters = std::move(devices);
  inst.totals = std::move(totals);
  // A container that was moved from may hold anything, so the copy's is emptied explicitly.
  copy.inverters.clear();
  copy.totals = InverterData{};
  return copy;
}

// Assigning the fields would also put their empty series over the target's, so the target's own
// are set aside and put back afterwards.
void setFields(Inverter& target, const Inverter& fields) {
  InverterData data = std::move(target.data);
  target = fields;
  target.data = std::move(data);
}

void setFields(Installation& target, const Installation& fields) {
  std::map<int32_t, Inverter> devices = std::move(target.inverters);
  InverterData totals = std::move(target.totals);
  target = fields;
  target.inverters = std::move(devices);
  target.totals = std::move(totals);
}

// --- series -------------------------------------------------------------------------------------

template <class R>
using Records = std::vector<std::pair<Stamp, R>>;

// What changed in a series while it recorded: every key it kept or that was free before and
// holds a record now, compared with the series as it is. The recorder is emptied.
template <class R>
SeriesDelta<R> deltaOf(SeriesRecorder<R>& rec, const Series<R>& series) {
  // Example: before, day 1 held 10 and day 2 held 20; now day 1 holds 10, day 2 holds 25 and day 3
  // holds 5. The delta keeps the old record of day 2 in `before` and the keys 2 and 3 in
  // `afterKeys`, and counts one changed and one added. Day 1 leaves no trace, even if it was
  // written with the same value.
  SeriesDelta<R> d;
  const auto byKey = [](const std::pair<Stamp, R>& a, const std::pair<Stamp, R>& b) { return a.first < b.first; };
  // Both walks below need ascending keys, and so do eraseKeys and recordsAt, which later read the
  // lists filled here.
  if (!std::is_sorted(rec.before.begin(), rec.before.end(), byKey))
    std::sort(rec.before.begin(), rec.before.end(), byKey);
  std::sort(rec.freeBefore.begin(), rec.freeBefore.end());
  // One key: its record before (or none) and now (or none).
  auto compare = [&d](std::pair<Stamp, R>* old, Stamp k, const R* now) {
    // A changed record goes into both lists, a removed one only into `before`, an added one only
    // into `afterKeys`. Undo and redo rely on this split. The old record is moved out, so each may
    // be passed in only once.
    if (old && now) {
      if (!same(old->second, *now)) {
        d.before.push_back(std::move(*old));
        d.afterKeys.push_back(k);
        ++d.counts.changed;
      }
    } else if (old) {
      d.before.push_back(std::move(*old));
      ++d.counts.removed;
    } else if (now) {
      d.afterKeys.push_back(k);
      ++d.counts.added;
    }
  };
  auto& before = rec.before;
  if (rec.emptyBefore || rec.wholesale) {
    // Any record may have changed: one walk over the kept records and the series side by side.
    // Records handed over whole are the ones before (those up to the last key before).
    if (!rec.discarded.empty()) {
      // The records handed over whole take the place of those kept one by one. Keys past the last
      // key before did not exist when the recording began and must not come back on undo, so the
      // copying stops at the first of them.
      before.clear();
      for (auto& r : rec.discarded) {
        if (r.first > rec.lastKeyBefore) break;
        before.push_back(std::move(r));
      }
      rec.discarded.clear();
    }
    size_t b = 0;
    auto it = series.begin();
    while (b < before.size() || it != series.end()) {
      // The smaller key goes first: one only among the old records was removed, one only in the
      // series was added, and equal keys are compared. When one side has run out, the rest of the
      // other follows.
      if (it == series.end() || (b < before.size() && before[b].first < it->first)) {
        compare(&before[b], before[b].first, nullptr);
        ++b;
      } else if (b == before.size() || it->first < before[b].first) {
        compare(nullptr, it->first, &it->second);
        ++it;
      } else {
        compare(&before[b], it->first, &it->second);
        ++b;
        ++it;
      }
    }
  } else {
    // The touched keys up to the last key before, looked up one by one; every record after it is new.
    size_t b = 0, f = 0;
    // Merges the two key lists in ascending order. A key from `freeBefore` has no old record, so
    // it counts as added if the series holds it now, and as nothing if it was inserted and removed
    // again.
    while (b < before.size() || f < rec.freeBefore.size()) {
      const bool fromBefore = f == rec.freeBefore.size() || (b < before.size() && before[b].first < rec.freeBefore[f]);
      const Stamp k = fromBefore ? before[b].first : rec.freeBefore[f];
      auto now = series.find(k);
      compare(fromBefore ? &before[b] : nullptr, k, now == series.end() ? nullptr : &now->second);
      (fromBefore ? b : f)++;
    }
    // Keys after the old last one follow the touched ones, so `afterKeys` stays ascending.
    for (auto it = series.upper_bound(rec.lastKeyBefore); it != series.end(); ++it) compare(nullptr, it->first, &it->second);
  }
  rec = SeriesRecorder<R>{};
  // The step may stay on the stack for long, so the spare capacity from growing the lists is given
  // back.
  d.before.shrink_to_fit();
  d.afterKeys.shrink_to_fit();
  return d;
}

// The two overloads let eraseKeys run over bare stamps (`afterKeys`) and over records (`before`)
// alike.
Stamp keyOf(Stamp key) { return key; }
template <class R>
Stamp keyOf(const std::pair<Stamp, R>& record) {
  return record.first;
}

// Erases the records under the (ascending) keys of `keys` (stamps or records), run by run.
template <class R, class Keys>
void eraseKeys(Series<R>& series, const Keys& keys) {
  // Series 1, 2, 3, 5 and keys 2, 3, 4: the run 2 to 3 is erased in one go, then key 4 finds 5 and
  // is skipped. Erasing by runs spares one erase call per record.
  size_t i = 0;
  while (i < keys.size()) {
    // Looked up afresh for each run, so no iterator from before an erase is used again.
    auto first = series.lower_bound(keyOf(keys[i]));
    if (first == series.end()) break;
    if (first->first != keyOf(keys[i])) {
      ++i;
      continue;
    }
    auto last = first;
    while (i < keys.size() && last != series.end() && last->first == keyOf(keys[i])) {
      ++last;
      ++i;
    }
    series.erase(first, last);
  }
}

// Copies the records under the (ascending) keys.
template <class R>
Records<R> recordsAt(const Series<R>& series, const std::vector<Stamp>& keys) {
  // Keys without a record are skipped, so the result can be shorter than the key list. The
  // iterator moves on from key to key, which makes neighbouring keys cheap.
  Records<R> out;
  out.reserve(keys.size());
  auto it = series.begin();
  for (Stamp key : keys) {
    if (it == series.end() || it->first > key) it = series.lower_bound(key);
    while (it != series.end() && it->first < key) ++it;
    if (it != series.end() && it->first == key) out.push_back(*it);
  }
  return out;
}

template <class R>
void put(Series<R>& series, const Records<R>& records) {
  if (records.empty()) return;
  // The series takes the records over, while the step needs its own for the next undo or redo,
  // hence the copy.
  Records<R> copy(records);
  series.insertOrAssignAll(std::move(copy));
}

// Undo: back to `before` (the added and changed records go into `after`); redo: forward to
// `after` (which is dropped again).
template <class R>
void apply(Series<R>& series, SeriesDelta<R>& d, bool undo) {
  // The new records must be fetched before they are erased, as until now the step knows just their
  // keys. With day 2 changed from 20 to 25 and day 3 added: 25 and 5 go into `after`, both days
  // are erased, and day 2 returns with 20.
  if (undo) {
    d.after = recordsAt(series, d.afterKeys);
    eraseKeys(series, d.afterKeys);
    put(series, d.before);
  } else {
    // Erasing by the keys of `before` removes the records that were changed or deleted; putting
    // back `after` restores the changed and added ones. From then on the series holds the new
    // records again, and the step needs only their keys.
    eraseKeys(series, d.before);
    put(series, d.after);
    d.after.clear();
    d.after.shrink_to_fit();
  }
}

void apply(InverterData& data, DataDelta& d, bool undo) {
  apply(data.minutes, d.minutes, undo);
  apply(data.days, d.days, undo);
  apply(data.suspiciousDays, d.suspiciousDays, undo);
  apply(data.months, d.months, undo);
  apply(data.years, d.years, undo);
}

template <class R>
size_t bytesOf(const SeriesDelta<R>& d) {
  // Capacity rather than size, as this is the memory the step really occupies.
  return (d.before.capacity() + d.after.capacity()) * sizeof(std::pair<Stamp, R>) +
         d.afterKeys.capacity() * sizeof(Stamp);
}

size_t bytesOf(const DataDelta& d) {
  return bytesOf(d.minutes) + bytesOf(d.days) + bytesOf(d.suspiciousDays) + bytesOf(d.months) + bytesOf(d.years);
}

size_t bytesOf(const InverterData& d) {
  return d.minutes.size() * sizeof(std::pair<Stamp, MinuteData>) +
         (d.days.size() + d.suspiciousDays.size()) * sizeof(std::pair<Stamp, DayData>) +
         (d.months.size() + d.years.size()) * sizeof(std::pair<Stamp, MonthData>);
}

// For devices and installations that come or go whole: they have no delta, so all their records
// count as added or removed.
size_t recordsOf(const InverterData& d) {
  return d.minutes.size() + d.days.size() + d.suspiciousDays.size() + d.months.size() + d.years.size();
}

size_t recordsOf(const Installation& inst) {
  size_t n = recordsOf(inst.totals);
  for (const auto& [key, dev] : inst.inverters) {
    (void)key;
    n += recordsOf(dev.data);
  }
  return n;
}

// The recorders of one device's (or the totals') series during a step.
struct Recorders {
  SeriesRecorder<MinuteData> minutes;
  SeriesRecorder<DayData> days;
  SeriesRecorder<DayData> suspiciousDays;
  SeriesRecorder<MonthData> months;
  SeriesRecorder<YearData> years;

  // The series keep the address of these recorders, so this object must neither move nor die
  // between attach and detach.
  void attach(InverterData& data) {
    data.minutes.record(&minutes);
    data.days.record(&days);
    data.suspiciousDays.record(&suspiciousDays);
    data.months.record(&months);
    data.years.record(&years);
  }
  static void detach(InverterData& data) {
    data.minutes.record(nullptr);
    data.days.record(nullptr);
    data.suspiciousDays.record(nullptr);
    data.months.record(nullptr);
    data.years.record(nullptr);
  }
  // A series that no longer records into its recorder was replaced by another object: every record
  // it holds counts as changed.
  template <class R>
  static void replaced(SeriesRecorder<R>& rec, const Series<R>& series) {
    if (series.recorder() != &rec) rec.wholesale = true;
  }
  // Stops the recording and says what changed.
  DataDelta delta(InverterData& data) {
    // Has to run before detach, which clears the very pointer that is compared here. The deltas
    // come last, when nothing records any more.
    replaced(minutes, data.minutes);
    replaced(days, data.days);
    replaced(suspiciousDays, data.suspiciousDays);
    replaced(months, data.months);
    replaced(years, data.years);
    detach(data);
    DataDelta d;
    d.minutes = deltaOf(minutes, data.minutes);
    d.days = deltaOf(days, data.days);
    d.suspiciousDays = deltaOf(suspiciousDays, data.suspiciousDays);
    d.months = deltaOf(months, data.months);
    d.years = deltaOf(years, data.years);
    return d;
  }
};

}  // namespace

bool DataDelta::empty() const {
  return minutes.empty() && days.empty() && suspiciousDays.empty() && months.empty() && years.empty();
}

ChangeCounts DataDelta::counts() const {
  ChangeCounts c;
  c += minutes.counts;
  c += days.counts;
  c += suspiciousDays.counts;
  c += months.counts;
  c += years.counts;
  return c;
}

// Decides in finish whether a command leaves a step at all. A kept file or a moved export end is
// enough; the selected inverter and the counts are not asked.
bool UndoStep::empty() const {
  return files.empty() && !fieldsBefore && devices.empty() && totals.empty() && addedDevices.empty() && addedInstallations.empty() &&
         removedInstallations.empty() && exportEndBefore == exportEndAfter;
}

// An estimate from the records and the sizes of the structures. Parked devices and installations
// are included, because the step holds them whole while they are out of the workbench.
size_t UndoStep::bytes() const {
  size_t n = sizeof(UndoStep) + bytesOf(totals);
  for (const auto& d : devices) n += sizeof(DeviceDelta) + bytesOf(d.data);
  for (const auto& [key, dev] : parkedDevices) {
    (void)key;
    n += sizeof(Inverter) + bytesOf(dev.data);
  }
  for (const auto& [key, inst] : parkedInstallations) {
    (void)key;
    n += sizeof(Installation) + bytesOf(inst.totals);
    for (const auto& [k, dev] : inst.inverters) {
      (void)k;
      n += sizeof(Inverter) + bytesOf(dev.data);
    }
  }
  return n;
}

// --- the stack ------------------------------------------------------------------------------------

namespace {

// A file as a step keeps it: written with `content`, or removed when there is none. What went
// wrong, for the user ("Datei konnte nicht ... werden: PATH: why"), is added to `failures`.
void putFile(const std::string& path, const std::optional<std::string>& content, std::vector<std::string>& failures) {
  // A failure does not throw or stop the caller's loop: the message is collected and the next file
  // gets its turn.
  std::string failure;
  if (content) {
    // A file that is already gone is no failure on removal, since that is the state wanted.
    if (FileOutcome written = writeFileAtomically(path, *content); !written)
      failure = "Datei konnte nicht geschrieben werden: " + path + ": " + written.reason(path);
  } else if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    failure = "Datei konnte nicht gelöscht werden: " + path + ": " + std::strerror(errno);
  }
  if (failure.empty()) return;
  KV_LOG(LogError, "Undo: <%s> could not be put back", path.c_str());
  failures.push_back(std::move(failure));
}

}  // namespace

// What begin remembers until finish. While one exists a step is open, and undo and redo refuse to
// run.
struct UndoStack::Capture {
  std::unique_ptr<UndoStep> step;
  std::vector<int32_t> installationKeys;
  bool haveInstallation = false;
  Installation fields;
  std::map<int32_t, Inverter> deviceFields;
  // A map keeps its elements in place as others are added, so the addresses given to the series
  // stay good.
  std::map<int32_t, Recorders> recorders;
  Recorders totals;
};

// Constructor and destructor stand here because the pointer to Capture can only be destroyed where
// Capture is complete.
UndoStack::UndoStack() = default;
UndoStack::~UndoStack() = default;

void UndoStack::clear() {
  steps_.clear();
  done_ = 0;
  capture_.reset();
}

size_t UndoStack::bytes() const {
  size_t n = 0;
  for (const auto& s : steps_) n += s->bytes();
  return n;
}

void UndoStack::begin(Workbench& wb, int id, std::string label) {
  capture_ = std::make_unique<Capture>();
  Capture& cap = *capture_;
  cap.step = std::make_unique<UndoStep>();
  UndoStep& step = *cap.step;
  step.id = id;
  step.label = std::move(label);
  step.exportEndBefore = wb.exportEndDate;
  step.selectedInverter = wb.selectedInverter;
  // Only the keys are noted: finish compares them with those present then to find added and
  // removed installations.
  for (const auto& [key, inst] : wb.installations) {
    (void)inst;
    cap.installationKeys.push_back(key);
  }
  Installation* inst = wb.currentInstallation();
  // Without a current installation the step still covers added and removed installations, the
  // export end and files.
  if (!inst) return;
  step.installation = wb.selectedInstallation;
  cap.haveInstallation = true;
  // Only the fields are copied; the series keep what their records were as they change.
  cap.fields = fieldsOf(*inst);
  // The fields of a device are copied before its recorders are attached, because the copy moves
  // the series aside and back.
  for (auto& [key, dev] : inst->inverters) {
    cap.deviceFields.emplace(key, fieldsOf(dev));
    cap.recorders[key].attach(dev.data);
  }
  cap.totals.attach(inst->totals);
}

// Ends the recording for the installation that the open step watches; for another key nothing
// happens. The series are detached before the recorders are destroyed, as they would otherwise
// point to freed memory. With `haveInstallation` off, finish no longer compares this
// installation's records and fields.
void UndoStack::stopRecording(Workbench& wb, int32_t key) {
  if (!capture_ || !capture_->haveInstallation || capture_->step->installation != key) return;
  auto found = wb.installations.find(key);
  if (found == wb.installations.end()) return;
  for (auto& [k, dev] : found->second.inverters) {
    (void)k;
    Recorders::detach(dev.data);
  }
  Recorders::detach(found->second.totals);
  capture_->haveInstallation = false;
  capture_->recorders.clear();
  capture_->totals = Recorders{};
}

// Gives the step an installation that leaves the workbench, so that undo can put it back. Without
// an open step the argument is not moved from and stays with the caller.
void UndoStack::park(int32_t key, Installation&& installation) {
  if (!capture_) return;
  capture_->step->parkedInstallations[key] = std::move(installation);
}

std::unique_ptr<UndoStep> UndoStack::finish(Workbench& wb) {
  if (!capture_) return nullptr;
  // From here on no step is open, whichever way this function ends.
  std::unique_ptr<Capture> cap = std::move(capture_);
  std::unique_ptr<UndoStep> owned = std::move(cap->step);
  UndoStep& step = *owned;
  step.exportEndAfter = wb.exportEndDate;

  for (int32_t key : cap->installationKeys) {
    if (wb.installations.count(key)) continue;
    // Only a parked installation can be listed as removed, since undo takes it from there; one
    // that was not parked is just logged.
    if (step.parkedInstallations.count(key)) {
      step.removedInstallations.push_back(key);
      step.counts.removed += recordsOf(step.parkedInstallations[key]);
    } else {
      KV_LOG_MSG("Undo: installation %d was removed without being kept", key);
    }
  }
  for (const auto& [key, inst] : wb.installations) {
    if (std::find(cap->installationKeys.begin(), cap->installationKeys.end(), key) != cap->installationKeys.end())
      continue;
    step.addedInstallations.push_back(key);
    step.counts.added += recordsOf(inst);
  }

  // The lookup goes by the key noted in begin, not by the current selection, which the command may
  // have changed.
  auto found = cap->haveInstallation ? wb.installations.find(step.installation) : wb.installations.end();
  if (found != wb.installations.end()) {
    Installation& inst = found->second;
    // The series first: the fields are compared by moving the series aside, which must not count
    // as a change.
    step.totals = cap->totals.delta(inst.totals);
    for (auto& [key, rec] : cap->recorders) {
      auto dev = inst.inverters.find(key);
      if (dev == inst.inverters.end()) {
        KV_LOG_MSG("Undo: device %d was removed without being kept", key);
        continue;
      }
      DeviceDelta delta;
      delta.key = key;
      delta.data = rec.delta(dev->second.data);
      const Inverter& before = cap->deviceFields[key];
      // Both copies are made together and only when something differs; a null pointer means the
      // fields stayed as they were.
      if (!sameFields(before, dev->second)) {
        delta.fieldsBefore = std::make_unique<Inverter>(before);
        delta.fieldsAfter = std::make_unique<Inverter>(fieldsOf(dev->second));
      }
      if (delta.data.empty() && !delta.fieldsBefore) continue;
      step.counts += delta.data.counts();
      step.devices.push_back(std::move(delta));
    }
    if (!sameFields(cap->fields, inst)) {
      step.fieldsBefore = std::make_unique<Installation>(std::move(cap->fields));
      step.fieldsAfter = std::make_unique<Installation>(fieldsOf(inst));
    }
    // A device without a recorder was not there in begin. Its key is enough for now: undo moves
    // the device itself into the step.
    for (const auto& [key, dev] : inst.inverters) {
      if (cap->recorders.count(key)) continue;
      step.addedDevices.push_back(key);
      step.counts.added += recordsOf(dev.data);
    }
    step.counts += step.totals.counts();
  } else if (cap->haveInstallation) {
    KV_LOG_MSG("Undo: installation %d was removed without being kept", step.installation);
  }
  // A command that changed nothing leaves no step.
  if (step.empty()) return nullptr;
  return owned;
}

// `done_` counts the steps in effect; those behind it were undone and wait for redo. A new step
// makes them meaningless, so they are dropped: with five steps and `done_` at 3, the last two go
// and the new one becomes the fourth.
UndoStep& UndoStack::push(std::unique_ptr<UndoStep> step) {
  steps_.resize(done_);
  steps_.push_back(std::move(step));
  ++done_;
  return *steps_.back();
}

// Null when nothing changed; the steps waiting for redo then survive, as push is not reached.
UndoStep* UndoStack::commit(Workbench& wb) {
  std::unique_ptr<UndoStep> step = finish(wb);
  return step ? &push(std::move(step)) : nullptr;
}

const UndoStep* UndoStack::undo(Workbench& wb) {
  // Reverting while a step is open would be recorded as part of that step.
  if (!canUndo() || capture_) return nullptr;
  // With `done_` at 3 it drops to 2 and step 2, counted from zero, is reverted. The step stays in
  // the list, where redo finds it under the same index.
  UndoStep& step = *steps_[--done_];
  revert(wb, step);
  return &step;
}

// Brings back removed installations first, then takes out added ones, and only then looks up the
// installation with the recorded changes. Keys that are not found are skipped.
void UndoStack::revert(Workbench& wb, UndoStep& step) {
  for (int32_t key : step.removedInstallations) {
    wb.installations[key] = std::move(step.parkedInstallations[key]);
    step.parkedInstallations.erase(key);
  }
  for (int32_t key : step.addedInstallations) {
    auto it = wb.installations.find(key);
    if (it == wb.installations.end()) continue;
    step.parkedInstallations[key] = std::move(it->second);
    wb.installations.erase(it);
  }
  auto found = wb.installations.find(step.installation);
  if (found != wb.installations.end()) {
    Installation& inst = found->second;
    // Added devices are moved into the step and not destroyed, because it holds no other copy of
    // them for redo.
    for (int32_t key : step.addedDevices) {
      auto it = inst.inverters.find(key);
      if (it == inst.inverters.end()) continue;
      step.parkedDevices[key] = std::move(it->second);
      inst.inverters.erase(it);
    }
    for (auto& delta : step.devices) {
      auto it = inst.inverters.find(delta.key);
      if (it == inst.inverters.end()) continue;
      apply(it->second.data, delta.data, true);
      if (delta.fieldsBefore) setFields(it->second, *delta.fieldsBefore);
    }
    apply(inst.totals, step.totals, true);
    if (step.fieldsBefore) setFields(inst, *step.fieldsBefore);
  }
  wb.exportEndDate = step.exportEndBefore;
  // Holds the failures of the latest undo or redo only.
  filesNotPutBack_.clear();
  for (const FileChange& f : step.files) putFile(f.path, f.before, filesNotPutBack_);
}

// The counterpart of revert: added installations return first, then the recorded changes are
// applied, and removed installations leave last, moved into the step again for the next undo.
const UndoStep* UndoStack::redo(Workbench& wb) {
  if (!canRedo() || capture_) return nullptr;
  // The index is taken before the increment: with `done_` at 2, step 2 is applied and `done_`
  // becomes 3.
  UndoStep& step = *steps_[done_++];
  for (int32_t key : step.addedInstallations) {
    auto it = step.parkedInstallations.find(key);
    if (it == step.parkedInstallations.end()) continue;
    wb.installations[key] = std::move(it->second);
    step.parkedInstallations.erase(it);
  }
  auto found = wb.installations.find(step.installation);
  if (found != wb.installations.end()) {
    Installation& inst = found->second;
    for (auto& delta : step.devices) {
      auto it = inst.inverters.find(delta.key);
      if (it == inst.inverters.end()) continue;
      apply(it->second.data, delta.data, false);
      if (delta.fieldsAfter) setFields(it->second, *delta.fieldsAfter);
    }
    for (int32_t key : step.addedDevices) {
      auto it = step.parkedDevices.find(key);
      if (it == step.parkedDevices.end()) continue;
      inst.inverters[key] = std::move(it->second);
      step.parkedDevices.erase(it);
    }
    apply(inst.totals, step.totals, false);
    if (step.fieldsAfter) setFields(inst, *step.fieldsAfter);
  }
  for (int32_t key : step.removedInstallations) {
    auto it = wb.installations.find(key);
    if (it == wb.installations.end()) continue;
    step.parkedInstallations[key] = std::move(it->second);
    wb.installations.erase(it);
  }
  wb.exportEndDate = step.exportEndAfter;
  filesNotPutBack_.clear();
  for (const FileChange& f : step.files) putFile(f.path, f.after, filesNotPutBack_);
  return &step;
}

// Outside an open step the change is not kept, so undo would not touch that file.
void UndoStack::keepFileChange(FileChange change) {
  if (capture_) capture_->step->files.push_back(std::move(change));
}

// --- the question before a big change ----------------------------------------------------------

namespace {

// Adds the distinct local days of the ascending stamps to `days`.
void addMinuteDays(const std::vector<Stamp>& stamps, std::set<Stamp>& days) {
  // Starts below every stamp, so the first one always opens a day. The stamps up to the end of
  // that day are then skipped without a calendar calculation. The 64 bits leave room for adding
  // one to the last stamp of a day.
  int64_t dayEnd = INT64_MIN;
  for (Stamp t : stamps) {
    if (t < dayEnd) continue;
    days.insert(createStartStamp(t, PeriodDay));
    dayEnd = int64_t{createEndStamp(t, PeriodDay)} + 1;
  }
}

template <class R>
std::vector<Stamp> keysOf(const SeriesDelta<R>& d) {
  // A changed record has its key in both lists and must count once: `before` with 2 and
  // `afterKeys` with 2 and 3 give 2 and 3.
  std::vector<Stamp> keys = d.afterKeys;
  for (const auto& r : d.before) keys.push_back(r.first);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

// Days, months and years are counted once across devices, records once per device: the same three
// days changed on two devices give 3 days, 2 devices and 6 records.
BigChange bigChangeOf(const UndoStep& step, const InstallationMap& installations) {
  BigChange c;
  std::set<Stamp> days, months, years, minuteDays;
  std::set<uint32_t> values;
  auto found = installations.find(step.installation);
  for (const DeviceDelta& d : step.devices) {
    const DataDelta& data = d.data;
    // A device with nothing but changed fields or set-aside days does not count here.
    if (data.days.empty() && data.months.empty() && data.years.empty() && data.minutes.empty()) continue;
    ++c.devices;
    for (Stamp k : keysOf(data.days)) days.insert(k);
    for (Stamp k : keysOf(data.months)) months.insert(k);
    for (Stamp k : keysOf(data.years)) years.insert(k);
    // Minutes count by day: a device's touched day adds one to the records, however many of its
    // minutes changed.
    std::set<Stamp> mine;
    addMinuteDays(keysOf(data.minutes), mine);
    minuteDays.insert(mine.begin(), mine.end());
    c.records += data.days.counts.added + data.days.counts.changed + data.days.counts.removed +
                 data.months.counts.added + data.months.counts.changed + data.months.counts.removed +
                 data.years.counts.added + data.years.counts.changed + data.years.counts.removed + mine.size();
    for (const auto* counts : {&data.days.counts, &data.months.counts, &data.years.counts, &data.minutes.counts}) {
      c.adds = c.adds || counts->added;
      c.overwrites = c.overwrites || counts->changed;
      c.deletes = c.deletes || counts->removed;
    }
    if (found == installations.end()) continue;
    auto dev = found->second.inverters.find(d.key);
    if (dev == found->second.inverters.end()) continue;
    // The new day values are read from the installation, as the step has only their keys. The
    // changes must therefore be in effect when this is called, not undone.
    for (Stamp k : data.days.afterKeys) {
      auto it = dev->second.data.days.find(k);
      if (it != dev->second.data.days.end()) values.insert(it->second.eday);
    }
  }
  for (int32_t key : step.removedInstallations) {
    auto parked = step.parkedInstallations.find(key);
    if (parked == step.parkedInstallations.end()) continue;
    c.deletes = true;
    const Installation& inst = parked->second;
    // Kept apart from `days`, so the text names the first and last day of this installation alone.
    std::set<Stamp> own;
    for (const auto& [k, dev] : inst.inverters) {
      (void)k;
      ++c.devices;
      for (const auto& [t, r] : dev.data.days) own.insert(t);
      for (const auto& [t, r] : dev.data.months) months.insert(t);
      for (const auto& [t, r] : dev.data.years) years.insert(t);
      c.records += dev.data.days.size() + dev.data.months.size() + dev.data.years.size();
    }
    days.insert(own.begin(), own.end());
    std::string what = "Die Anlage " + std::to_string(key) + " (" + inst.name + ") mit " +
                       counted(inst.inverters.size(), "Wechselrichter", "Wechselrichtern");
    if (!own.empty())
      what += " und ihren Tagen vom " + formatStamp(*own.begin(), FormatDateLong) + " bis " +
              formatStamp(*own.rbegin(), FormatDateLong);
    c.removedInstallations += (c.removedInstallations.empty() ? "" : ", ") + what;
  }
  c.days = days.size();
  c.months = months.size();
  c.years = years.size();
  c.minuteDays = minuteDays.size();
  // Set only if every day value found is the same: three days written with 5000 give 5000, but
  // 5000 and 6000 give none.
  if ((c.adds || c.overwrites) && values.size() == 1) c.dayValue = *values.begin();
  return c;
}

std::string BigChange::question() const {
  // The loss of a whole installation outweighs the rest, so the question then names only that.
  if (!removedInstallations.empty()) return removedInstallations + " wird gelöscht. Fortfahren?";
  std::vector<std::string> parts;
  if (days) parts.push_back(counted(days, "Tag", "Tage"));
  if (months) parts.push_back(counted(months, "Monat", "Monate"));
  if (years) parts.push_back(counted(years, "Jahr", "Jahre"));
  if (minuteDays) parts.push_back(counted(minuteDays, "Minutentag", "Minutentage"));
  std::string text;
  // Three parts are joined as "A, B und C", two as "A und B"; a single one gets no joining word,
  // because the first is tested before the last.
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " und " : ", ") + parts[i];
  text += " von " + counted(devices, "Wechselrichter", "Wechselrichtern");
  // One overwritten record is enough for the stronger word, even if others are new.
  const char* written = overwrites ? "überschrieben" : "geschrieben";
  // The verb follows the counted periods, not the devices: one day on two devices still takes
  // "wird".
  const bool one = days + months + years + minuteDays == 1;
  // Additions alone give "geschrieben", deletions alone "gelöscht", overwriting and deleting
  // together "überschrieben oder gelöscht".
  text += std::string(one ? " wird " : " werden ") + (adds || overwrites ? written : "") + (deletes && (adds || overwrites) ? " oder " : "") +
          (deletes ? "gelöscht" : "");
  if (dayValue) text += " (je " + std::to_string(*dayValue) + " Wh)";
  return text + ". Fortfahren?";
}

}  // namespace kv
