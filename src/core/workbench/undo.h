#pragma once
// Undo and redo of the workbench's data-changing commands.
//
// A step keeps only what its command changed, and nothing is copied in advance: while a command
// runs, every series of the selected installation records the records it is about to change as
// they were (see SeriesRecorder), and the fields of the installation and its devices are kept
// (small, without series). After the command the step compares the kept records with the
// series, keeps the ones that were added, changed or removed, and drops the rest; a command that
// changes nothing costs nothing. Installations and devices that appeared or vanished are moved
// out of the workbench into the step while they are undone.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/installation.h"

namespace kv {

class Workbench;

struct ChangeCounts {
  size_t added = 0;
  size_t changed = 0;
  size_t removed = 0;
  bool any() const { return added || changed || removed; }
  ChangeCounts& operator+=(const ChangeCounts& o) {
    added += o.added;
    changed += o.changed;
    removed += o.removed;
    return *this;
  }
  // "3 hinzugefügt, 1 geändert, 0 entfernt"
  std::string text() const {
    return std::to_string(added) + " hinzugefügt, " + std::to_string(changed) + " geändert, " +
           std::to_string(removed) + " entfernt";
  }
};

// The changed records of one series. The records a command added or changed are in the series
// while its step is applied, so the step keeps only their keys; undo takes the records out into
// `after` and redo puts them back.
template <class R>
struct SeriesDelta {
  std::vector<std::pair<Stamp, R>> before;  // removed or changed records, as they were
  std::vector<Stamp> afterKeys;             // keys of the added or changed records, ascending
  std::vector<std::pair<Stamp, R>> after;   // those records while the step is undone
  ChangeCounts counts;
  bool empty() const { return before.empty() && afterKeys.empty(); }
};

struct DataDelta {
  SeriesDelta<MinuteData> minutes;
  SeriesDelta<DayData> days;
  SeriesDelta<DayData> suspiciousDays;
  SeriesDelta<MonthData> months;
  SeriesDelta<YearData> years;
  bool empty() const;
  // Day records count by their own: the journal's figures are day, month and year records.
  ChangeCounts counts() const;
};

// A device that kept its key: its changed records and, when they changed, its other fields.
struct DeviceDelta {
  int32_t key = 0;
  DataDelta data;
  std::unique_ptr<Inverter> fieldsBefore;  // without series; null when the fields did not change
  std::unique_ptr<Inverter> fieldsAfter;
};

// A file a command wrote, moved or created: its content before and after (none: no file), put
// back by undo and redo.
struct FileChange {
  std::string path;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

struct UndoStep {
  int id = 0;  // command id; 0 for loading files
  std::string label;
  int32_t installation = -1;  // the installation whose data the command changed, -1 none
  int32_t selectedInverter = -1;
  std::unique_ptr<Installation> fieldsBefore;  // installation fields without devices and totals
  std::unique_ptr<Installation> fieldsAfter;
  std::vector<DeviceDelta> devices;
  DataDelta totals;
  // Devices and installations that the command added or removed; the ones that are currently
  // not in the workbench are parked here.
  std::vector<int32_t> addedDevices;
  std::map<int32_t, Inverter> parkedDevices;
  std::vector<int32_t> addedInstallations;
  std::vector<int32_t> removedInstallations;
  std::map<int32_t, Installation> parkedInstallations;
  std::vector<FileChange> files;
  Stamp exportEndBefore = 0;
  Stamp exportEndAfter = 0;
  ChangeCounts counts;
  size_t journalEntry = SIZE_MAX;  // index of its journal entry

  bool empty() const;
  // Bytes the step holds (records and parked data, roughly).
  size_t bytes() const;
};

// What a step overwrote, swapped or deleted, for the question before a big change: records of days,
// months and years (and days of minute records), the distinct dates and the devices concerned.
struct BigChange {
  size_t records = 0;
  size_t days = 0;
  size_t months = 0;
  size_t years = 0;
  size_t minuteDays = 0;
  size_t devices = 0;
  bool adds = false;
  bool overwrites = false;
  bool deletes = false;
  std::optional<uint32_t> dayValue;  // the yield every written day got, when they all got one
  // "Die Anlage 0 (PATH) mit 10 Wechselrichtern und ihren Tagen vom 01.01.2015 bis 31.12.2017"
  std::string removedInstallations;
  // "365 Tage von 2 Wechselrichtern werden überschrieben (je 274 Wh). Fortfahren?", or for a
  // deleted installation "Die Anlage ... wird gelöscht. Fortfahren?"
  std::string question() const;
};
BigChange bigChangeOf(const UndoStep& step, const InstallationMap& installations);

class UndoStack {
 public:
  UndoStack();
  ~UndoStack();
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // Starts recording a step: the fields of the selected installation and its devices are kept,
  // its series record what changes.
  void begin(Workbench& wb, int id, std::string label);
  // Before the running command removes the installation `key` as a whole (and parks it): its
  // series stop recording, since the whole installation is kept.
  void stopRecording(Workbench& wb, int32_t key);
  // An installation the running command removes goes into the open step (without one, it is
  // dropped).
  void park(int32_t key, Installation&& installation);
  // Ends the recording: the step with what changed, or nullptr when the command changed nothing.
  std::unique_ptr<UndoStep> finish(Workbench& wb);
  // Makes a finished step the newest one (dropping the steps that were undone).
  UndoStep& push(std::unique_ptr<UndoStep> step);
  // finish and push in one.
  UndoStep* commit(Workbench& wb);
  // Takes a step's changes back (as undo does) without the stack.
  void revert(Workbench& wb, UndoStep& step);
  // A file the running command rewrote goes into its step.
  void keepFileChange(FileChange change);
  bool recording() const { return capture_ != nullptr; }

  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < steps_.size(); }
  // Undoes the newest applied step; the step, or nullptr when there is none.
  const UndoStep* undo(Workbench& wb);
  const UndoStep* redo(Workbench& wb);
  // The files the last undo, redo or revert could not put back as its step keeps them, each as
  // the user is told ("Datei konnte nicht geschrieben werden: PATH: why"); the model's part of
  // the step was applied all the same.
  const std::vector<std::string>& filesNotPutBack() const { return filesNotPutBack_; }

  // Every step, oldest first; the first doneCount() are applied.
  size_t size() const { return steps_.size(); }
  size_t doneCount() const { return done_; }
  const UndoStep& step(size_t i) const { return *steps_[i]; }
  size_t bytes() const;
  void clear();

 private:
  struct Capture;
  std::vector<std::unique_ptr<UndoStep>> steps_;
  size_t done_ = 0;
  std::vector<std::string> filesNotPutBack_;
  std::unique_ptr<Capture> capture_;
};

}  // namespace kv
