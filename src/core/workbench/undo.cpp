/*
 * Records what a workbench command changed and moves that change out of the workbench and back in.
 * begin() copies the fields and series within the command's scope into a Capture, commit()
 * compares them with the workbench and turns the differences into an UndoStep, and undo() and
 * redo() apply that step in either direction. The templates in between handle one series at a time
 * and rely on ascending keys. The first done_ steps are applied and the rest undone; a delta fits
 * only the state its command found or left, so steps are undone and redone strictly in order.
 */
#include "core/workbench/undo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <tuple>

#include "core/base/log.h"
#include "core/workbench/workbench.h"

namespace kv {

namespace {

// --- what a command may change ---------------------------------------------------------------

enum class MinuteScope { None, SelectedDays, Current, All };

// Decides what begin() copies. Too narrow a scope loses changes, since commit() compares only what
// was copied; too wide a one merely costs memory and time.
struct Scope {
  bool installationData = true;  // false: the command only adds or removes whole installations
  MinuteScope minutes = MinuteScope::None;
  bool totalsMinutes = false;
};

Scope scopeOf(int id) {
  switch (id) {
    case 0:  // loading files
      // Without installation data begin() copies no series, and commit() looks only at which
      // installations came or went and at the export end date.
      return {false, MinuteScope::None, false};
    // Day, month and year values only.
    case 2013: case 2014: case 2015: case 2016: case 2017: case 2021: case 2022: case 2024:
    case 2031: case 2032: case 2040: case 2043: case 2044: case 2051: case 2052: case 2053:
    case 2055: case 2063: case 2070:
      return {};
    // The minutes of the selected devices on the days of the selected minute rows.
    case 2018: case 2045: case 2046:
      return {true, MinuteScope::SelectedDays, false};
    // The minutes of the device the menu was opened on.
    case 2041: case 2042: case 2047:
      return {true, MinuteScope::Current, false};
    // The installation's minute totals.
    case 2023:
      return {true, MinuteScope::None, true};
    // Imports, swapping, demo data and any command not listed: every series.
    default:
      // The widest scope is the fallback, so a new command that stays within the selected
      // installation can be undone without an entry here. Listing it only saves copying.
      return {true, MinuteScope::All, true};
  }
}

// --- records ----------------------------------------------------------------------------------

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Floats are compared by their bits: a NaN equals itself here, whereas == would report an
// untouched record as changed. In return, 0.0 and -0.0 count as different.
bool same(const MinuteData& a, const MinuteData& b) {
  return a.timeStamp == b.timeStamp && sameBits(a.pac, b.pac) && sameBits(a.pdc[0], b.pdc[0]) &&
         sameBits(a.pdc[1], b.pdc[1]) && sameBits(a.pdc[2], b.pdc[2]) && a.udc == b.udc &&
         a.consumption == b.consumption && a.selfConsumption == b.selfConsumption &&
         a.channel35Int == b.channel35Int && a.eday == b.eday && sameBits(a.temperature, b.temperature) &&
         sameBits(a.value18, b.value18) && sameBits(a.value19, b.value19) && a.pacBeforeLimit == b.pacBeforeLimit &&
         a.weatherType == b.weatherType && sameBits(a.channel35, b.channel35) && sameBits(a.channel36, b.channel36) &&
         sameBits(a.channel37, b.channel37) && sameBits(a.channel38, b.channel38) && a.rawChannels == b.rawChannels;
}

bool same(const DayData& a, const DayData& b) {
  return std::tie(a.timeStamp, a.day, a.month, a.year, a.eday, a.pacMax, a.channel35Energy, a.channel36Energy,
                  a.selfConsumptionWs, a.channel35IntWs) ==
         std::tie(b.timeStamp, b.day, b.month, b.year, b.eday, b.pacMax, b.channel35Energy, b.channel36Energy,
                  b.selfConsumptionWs, b.channel35IntWs);
}

// Serves both the month and the year records in compare().
bool same(const PeriodData& a, const PeriodData& b) {
  return std::tie(a.energy, a.timeStamp, a.day, a.month, a.year, a.channel35Energy, a.channel36Energy,
                  a.selfConsumptionKwh, a.channel35IntKwh) ==
         std::tie(b.energy, b.timeStamp, b.day, b.month, b.year, b.channel35Energy, b.channel36Energy,
                  b.selfConsumptionKwh, b.channel35IntKwh);
}

// Covers the fields outside the series. A field missing from both lists would not be noticed when
// it alone changes, so a new member of Inverter that commands can edit belongs in both, in the
// same position.
bool sameFields(const Inverter& a, const Inverter& b) {
  return std::tie(a.typeText, a.serialAlt, a.serial, a.name, a.channelCount, a.channels, a.index, a.connectedPdc,
                  a.stringCount, a.stringPower, a.stringModules, a.deviceFunction, a.interfaceIndex, a.inverterType,
                  a.meterKind, a.subKind, a.pacCorrection, a.hasTemperature, a.valuesTimesTen, a.parentMeter) ==
         std::tie(b.typeText, b.serialAlt, b.serial, b.name, b.channelCount, b.channels, b.index, b.connectedPdc,
                  b.stringCount, b.stringPower, b.stringModules, b.deviceFunction, b.interfaceIndex, b.inverterType,
                  b.meterKind, b.subKind, b.pacCorrection, b.hasTemperature, b.valuesTimesTen, b.parentMeter);
}

// Leaves out devices and totals, which are compared on their own; the same care for new members
// applies as for Inverter.
bool sameFields(const Installation& a, const Installation& b) {
  return std::tie(a.deviceCounts, a.monthWeights, a.interfaceType, a.name, a.configLoaded, a.smallLoggerConfig) ==
         std::tie(b.deviceCounts, b.monthWeights, b.interfaceType, b.name, b.configLoaded, b.smallLoggerConfig);
}

// A device's or an installation's own fields, without the series (moved out for the copy, so
// nothing large is copied).
Inverter fieldsOf(Inverter& inv) {
  // The series leaves inv only while the copy is made, which is why the parameter cannot be const.
  InverterData data = std::move(inv.data);
  Inverter copy = inv;
  inv.data = std::move(data);
  // The copy was taken from a moved-from member, whose content is unspecified, so it is set to a
  // known empty state.
  copy.data = InverterData{};
  return copy;
}

// Works like the Inverter version, with two large members to set aside: the device map and the
// totals.
Installation fieldsOf(Installation& inst) {
  std::map<int32_t, Inverter> devices = std::move(inst.inverters);
  InverterData totals = std::move(inst.totals);
  Installation copy = inst;
  inst.inverters = std::move(devices);
  inst.totals = std::move(totals);
  copy.inverters.clear();
  copy.totals = InverterData{};
  return copy;
}

// The saved fields carry an empty series, so a plain assignment would wipe the target's records;
// they are set aside and put back.
void setFields(Inverter& target, const Inverter& fields) {
  InverterData data = std::move(target.data);
  target = fields;
  target.data = std::move(data);
}

// Keeps the target's devices and totals for the same reason, so deltas already applied to them
// survive.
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

// Both ends are inclusive: the range 10 to 20 over the keys 5, 10, 20, 25 copies 10 and 20.
template <class R>
Records<R> copyRange(const Series<R>& series, Stamp from, Stamp to) {
  Records<R> out;
  for (auto it = series.lower_bound(from); it != series.end() && it->first <= to; ++it) out.push_back(*it);
  return out;
}

// Compares the copy `before` of [from, to] with the series as it is now.
template <class R>
SeriesDelta<R> compare(Records<R>& before, const Series<R>& series, Stamp from, Stamp to) {
  // Merges two ascending sequences in one pass. If 10 and 20 were copied and the series now holds
  // an altered 20 and a new 30, then 10 goes into d.before as removed, 20 into d.before and
  // d.afterKeys as changed, and 30 into d.afterKeys as added. Changes outside [from, to] stay
  // unseen.
  SeriesDelta<R> d;
  auto it = series.lower_bound(from);
  size_t i = 0;
  for (;;) {
    const bool oldDone = i >= before.size();
    const bool newDone = it == series.end() || it->first > to;
    if (oldDone && newDone) break;
    if (!newDone && (oldDone || it->first < before[i].first)) {
      d.afterKeys.push_back(it->first);
      ++d.counts.added;
      ++it;
    } else if (!oldDone && (newDone || before[i].first < it->first)) {
      d.before.push_back(std::move(before[i]));
      ++d.counts.removed;
      ++i;
    } else {
      // The key exists on both sides; a record with equal content leaves no trace in the delta.
      if (!same(before[i].second, it->second)) {
        d.before.push_back(std::move(before[i]));
        d.afterKeys.push_back(it->first);
        ++d.counts.changed;
      }
      ++i;
      ++it;
    }
  }
  // Each copy is released as soon as its series is compared. Spare capacity is given back too,
  // since the step may stay on the stack for long and bytesOf() counts capacity.
  before.clear();
  before.shrink_to_fit();
  d.before.shrink_to_fit();
  d.afterKeys.shrink_to_fit();
  return d;
}

// The two overloads let eraseKeys take either the bare stamps of afterKeys or the records of
// before.
Stamp keyOf(Stamp key) { return key; }
template <class R>
Stamp keyOf(const std::pair<Stamp, R>& record) {
  return record.first;
}

// Erases the records under the (ascending) keys of `keys` (stamps or records), run by run.
template <class R, class Keys>
void eraseKeys(Series<R>& series, const Keys& keys) {
  // Neighbouring keys are erased with one call. For the series 1, 2, 3, 5 and the keys 1, 2, 5 the
  // first run erases 1 and 2 and stops at 3, the second erases 5. A key that is not in the series
  // is skipped, and once the search reaches the end no later key can match either.
  size_t i = 0;
  while (i < keys.size()) {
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
  Records<R> out;
  out.reserve(keys.size());
  // The iterator walks forward along with the ascending keys and searches anew only when it stands
  // at the end or past the key. A key without a record adds nothing, so the result can be shorter
  // than keys.
  auto it = series.begin();
  for (Stamp key : keys) {
    if (it == series.end() || it->first > key) it = series.lower_bound(key);
    while (it != series.end() && it->first < key) ++it;
    if (it != series.end() && it->first == key) out.push_back(*it);
  }
  return out;
}

// Inserts a copy, because the caller's records must outlast the call: redo still needs the keys in
// before to know what to erase.
template <class R>
void put(Series<R>& series, const Records<R>& records) {
  if (records.empty()) return;
  Records<R> copy(records);
  series.insertOrAssignAll(std::move(copy));
}

// Undo: back to `before` (the added and changed records go into `after`); redo: forward to
// `after` (which is dropped again).
template <class R>
void apply(Series<R>& series, SeriesDelta<R>& d, bool undo) {
  if (undo) {
    // The step holds only the keys of these records so far, so they must be copied before they are
    // erased. With 10 and 20 in before and 20 and 30 in afterKeys, undo saves and erases 20 and
    // 30, then puts back the old 10 and 20.
    d.after = recordsAt(series, d.afterKeys);
    eraseKeys(series, d.afterKeys);
    put(series, d.before);
  } else {
    // Takes out the removed records for good and the old versions of the changed ones, then
    // inserts what undo saved. In the same example 10 and 20 go, and the new 20 and 30 come back.
    eraseKeys(series, d.before);
    put(series, d.after);
    d.after.clear();
    d.after.shrink_to_fit();
  }
}

// A series that was not captured has an empty delta, which leaves it untouched in both directions.
void apply(InverterData& data, DataDelta& d, bool undo) {
  apply(data.minutes, d.minutes, undo);
  apply(data.days, d.days, undo);
  apply(data.suspiciousDays, d.suspiciousDays, undo);
  apply(data.months, d.months, undo);
  apply(data.years, d.years, undo);
}

// Counts the reserved memory, not just the used part, as the vectors hold on to it.
template <class R>
size_t bytesOf(const SeriesDelta<R>& d) {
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

size_t recordsOf(const InverterData& d) {
  return d.minutes.size() + d.days.size() + d.suspiciousDays.size() + d.months.size() + d.years.size();
}

// Totals count as well as devices, so adding or removing an installation is reported with all its
// records.
size_t recordsOf(const Installation& inst) {
  size_t n = recordsOf(inst.totals);
  for (const auto& [key, dev] : inst.inverters) {
    (void)key;
    n += recordsOf(dev.data);
  }
  return n;
}

// The copies of one device's (or the totals') series before a command.
struct Image {
  // Says whether minuteRecords was filled at all; an empty copy alone could also mean that the
  // range held no records.
  bool minutes = false;
  Stamp from = INT32_MIN;
  Stamp to = INT32_MAX;
  Records<MinuteData> minuteRecords;
  Records<DayData> days;
  Records<DayData> suspiciousDays;
  Records<MonthData> months;
  Records<YearData> years;
};

Image imageOf(const InverterData& data, bool minutes, Stamp from, Stamp to) {
  Image image;
  image.minutes = minutes;
  image.from = from;
  image.to = to;
  if (minutes) image.minuteRecords = copyRange(data.minutes, from, to);
  // Day, month and year series are copied whole; from and to limit the minutes only.
  image.days = copyRange(data.days, INT32_MIN, INT32_MAX);
  image.suspiciousDays = copyRange(data.suspiciousDays, INT32_MIN, INT32_MAX);
  image.months = copyRange(data.months, INT32_MIN, INT32_MAX);
  image.years = copyRange(data.years, INT32_MIN, INT32_MAX);
  return image;
}

DataDelta compare(Image& image, const InverterData& data) {
  DataDelta d;
  // Minutes that were not copied must not be compared: against an empty copy, every minute record
  // in the range would look added.
  if (image.minutes) d.minutes = compare(image.minuteRecords, data.minutes, image.from, image.to);
  d.days = compare(image.days, data.days, INT32_MIN, INT32_MAX);
  d.suspiciousDays = compare(image.suspiciousDays, data.suspiciousDays, INT32_MIN, INT32_MAX);
  d.months = compare(image.months, data.months, INT32_MIN, INT32_MAX);
  d.years = compare(image.years, data.years, INT32_MIN, INT32_MAX);
  return d;
}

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

// Decides whether commit() keeps the step. A changed export end date is enough, even without any
// changed record. fieldsAfter needs no test, as it is set together with fieldsBefore.
bool UndoStep::empty() const {
  return !fieldsBefore && devices.empty() && totals.empty() && addedDevices.empty() && addedInstallations.empty() &&
         removedInstallations.empty() && exportEndBefore == exportEndAfter;
}

// Adds up the deltas and whatever is parked at the moment, so the figure changes when the step is
// undone or redone. Text and map overhead are left out.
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

struct UndoStack::Capture {
  // The state between begin() and commit(). Both device maps use the same keys, those of the
  // devices present at begin(), so a device missing from images was added by the command.
  std::unique_ptr<UndoStep> step;
  std::vector<int32_t> installationKeys;
  bool haveInstallation = false;
  Installation fields;
  std::map<int32_t, Inverter> deviceFields;
  std::map<int32_t, Image> images;
  Image totals;
};

// Defined here and not in the header because the unique_ptr to Capture needs the complete type to
// destroy it.
UndoStack::UndoStack() = default;
UndoStack::~UndoStack() = default;

// Also discards an open capture, after which commit() returns nullptr.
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

// Must run before the command touches anything, since the copies stand for the old state. An open
// capture from an earlier begin() is replaced.
void UndoStack::begin(Workbench& wb, int id, std::string label) {
  capture_ = std::make_unique<Capture>();
  Capture& cap = *capture_;
  cap.step = std::make_unique<UndoStep>();
  UndoStep& step = *cap.step;
  step.id = id;
  step.label = std::move(label);
  step.exportEndBefore = wb.exportEndDate;
  step.selectedInverter = wb.selectedInverter;
  for (const auto& [key, inst] : wb.installations) {
    (void)inst;
    cap.installationKeys.push_back(key);
  }
  const Scope scope = scopeOf(id);
  // With no installation to copy, the step keeps installation at -1; the keys and the export end
  // date noted above are still compared.
  Installation* inst = scope.installationData ? wb.currentInstallation() : nullptr;
  if (!inst) return;
  step.installation = wb.selectedInstallation;
  cap.haveInstallation = true;
  cap.fields = fieldsOf(*inst);

  // Minute ranges: the days of the selected minute rows, for the selected devices.
  Stamp from = INT32_MIN, to = INT32_MAX;
  std::vector<int32_t> minuteDevices;
  if (scope.minutes == MinuteScope::SelectedDays) {
    // Starts as an inverted range that each selected row widens. The result is a single span: with
    // 3 May and 7 May selected, the days between them are copied too.
    from = INT32_MAX;
    to = INT32_MIN;
    for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Minutes)) {
      (void)row;
      const Stamp day = parseDateText(text, DateDayMonthYear);
      from = std::min(from, createStartStamp(day, PeriodDay));
      to = std::max(to, createEndStamp(day, PeriodDay));
    }
    minuteDevices = wb.selectedInverterKeys();
  } else if (scope.minutes == MinuteScope::Current) {
    minuteDevices.push_back(wb.selectedInverter);
  }
  for (auto& [key, dev] : inst->inverters) {
    cap.deviceFields.emplace(key, fieldsOf(dev));
    bool minutes = scope.minutes == MinuteScope::All;
    for (int32_t k : minuteDevices) minutes = minutes || k == key;
    // No selected row leaves the range inverted, so no minutes are copied.
    if (from > to) minutes = false;
    cap.images.emplace(key, imageOf(dev.data, minutes, from, to));
  }
  // The totals' minutes are copied over their full range, never just the selected days.
  cap.totals = imageOf(inst->totals, scope.totalsMinutes || scope.minutes == MinuteScope::All, INT32_MIN, INT32_MAX);
}

// Moves the installation into the open step, from where undo can bring it back without a copy.
void UndoStack::park(int32_t key, Installation&& installation) {
  if (!capture_) return;
  capture_->step->parkedInstallations[key] = std::move(installation);
}

UndoStep* UndoStack::commit(Workbench& wb) {
  if (!capture_) return nullptr;
  // Taking the capture out closes the recording on every path, also when the command turns out to
  // have changed nothing.
  std::unique_ptr<Capture> cap = std::move(capture_);
  std::unique_ptr<UndoStep> owned = std::move(cap->step);
  UndoStep& step = *owned;
  step.exportEndAfter = wb.exportEndDate;

  for (int32_t key : cap->installationKeys) {
    // A key that is still present is no removal. A vanished installation counts, and can return,
    // only if park() received it.
    if (wb.installations.count(key)) continue;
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

  // If the captured installation is gone, there is nothing to compare: undo brings it back whole
  // from the parked ones.
  auto found = cap->haveInstallation ? wb.installations.find(step.installation) : wb.installations.end();
  if (found != wb.installations.end()) {
    Installation& inst = found->second;
    if (!sameFields(cap->fields, inst)) {
      step.fieldsBefore = std::move(cap->fields);
      step.fieldsAfter = fieldsOf(inst);
    }
    for (auto& [key, image] : cap->images) {
      auto dev = inst.inverters.find(key);
      if (dev == inst.inverters.end()) {
        KV_LOG_MSG("Undo: device %d was removed without being kept", key);
        continue;
      }
      DeviceDelta delta;
      delta.key = key;
      delta.data = compare(image, dev->second.data);
      const Inverter& before = cap->deviceFields[key];
      if (!sameFields(before, dev->second)) {
        delta.fieldsBefore = before;
        delta.fieldsAfter = fieldsOf(dev->second);
      }
      // Devices without any difference are left out, so a step stays small even after a wide
      // capture.
      if (delta.data.empty() && !delta.fieldsBefore) continue;
      step.counts += delta.data.counts();
      step.devices.push_back(std::move(delta));
    }
    // Added devices need no delta: undo parks the whole device.
    for (const auto& [key, dev] : inst.inverters) {
      if (cap->images.count(key)) continue;
      step.addedDevices.push_back(key);
      step.counts.added += recordsOf(dev.data);
    }
    // Changes in the totals are counted on top of those in the devices, so one day altered in both
    // counts as two changed records.
    step.totals = compare(cap->totals, inst.totals);
    step.counts += step.totals.counts();
  }
  // Returning before the resize keeps the undone steps, so a command without effect does not cost
  // the user the redo.
  if (step.empty()) return nullptr;
  // The undone steps build on a state that the new command has replaced. With five steps of which
  // three are applied, the last two go and the new one becomes the fourth.
  steps_.resize(done_);
  steps_.push_back(std::move(owned));
  ++done_;
  return steps_.back().get();
}

const UndoStep* UndoStack::undo(Workbench& wb) {
  // Refused during a capture, because the comparison in commit() would otherwise mix the undone
  // changes with those of the running command.
  if (!canUndo() || capture_) return nullptr;
  UndoStep& step = *steps_[--done_];
  for (int32_t key : step.removedInstallations) {
    wb.installations[key] = std::move(step.parkedInstallations[key]);
    step.parkedInstallations.erase(key);
  }
  // Installations are moved, not copied, and sit either in the workbench or in the step. The one
  // the user may have changed since goes back in as it was parked.
  for (int32_t key : step.addedInstallations) {
    auto it = wb.installations.find(key);
    if (it == wb.installations.end()) continue;
    step.parkedInstallations[key] = std::move(it->second);
    wb.installations.erase(it);
  }
  auto found = wb.installations.find(step.installation);
  if (found != wb.installations.end()) {
    Installation& inst = found->second;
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
    // Series first, fields second: setFields keeps the series it finds, so the restored records
    // stay in place.
    apply(inst.totals, step.totals, true);
    if (step.fieldsBefore) setFields(inst, *step.fieldsBefore);
  }
  wb.exportEndDate = step.exportEndBefore;
  return &step;
}

const UndoStep* UndoStack::redo(Workbench& wb) {
  if (!canRedo() || capture_) return nullptr;
  // done_ is the index of the oldest undone step, which becomes applied by counting up.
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
    // Reapplies the deltas with the records that undo saved in them, so this relies on undo()
    // having run for this step before.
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
  // The installations that the command removed are parked again, ready for the next undo.
  for (int32_t key : step.removedInstallations) {
    auto it = wb.installations.find(key);
    if (it == wb.installations.end()) continue;
    step.parkedInstallations[key] = std::move(it->second);
    wb.installations.erase(it);
  }
  wb.exportEndDate = step.exportEndAfter;
  return &step;
}

}  // namespace kv
