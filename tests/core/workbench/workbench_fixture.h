/*
 * The free functions write records straight into the maps of an inverter, keyed by time stamp, and
 * the fixture then works the workbench through the same calls as its lists. A test builds an
 * installation, installs it, and selects first the installation, then inverters, then rows. That
 * order matters, because rows are looked up in the lists as they stand at that moment. A look-up
 * that fails records a test failure but does not stop the test.
 */
#pragma once
// Shared set-up of the workbench tests: a workbench answered by scripted prompts, an installation
// built in code, and selecting rows as the desktop program's lists would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"
#include "core/workbench/workbench.h"
#include "test_support.h"

namespace kvtest {

// Midnight in the current time zone. Stamps made before the fixture has set its zone may not match
// the keys the commands use.
inline kv::Stamp day(int y, int m, int d) { return kv::makeStamp(y, m, d); }

// An existing record is reused and fields not set here keep their values, so a test can add them
// before or after.
inline void addDay(kv::Inverter& inv, kv::Stamp t, uint32_t eday) {
  kv::DayData& d = inv.data.days[t];
  const std::tm tm = kv::localTime(t);
  d.timeStamp = t;
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  // tm_year counts from 1900: 2017 is 117 and is stored as 17.
  d.year = static_cast<uint16_t>(tm.tm_year - 100);
  d.eday = eday;
}

inline void addMinute(kv::Inverter& inv, kv::Stamp t, float pac, uint32_t eday) {
  kv::MinuteData& m = inv.data.minutes[t];
  m.timeStamp = t;
  m.pac = pac;
  m.eday = eday;
}

// The stamp should be the first of the month, which is the key the tests look months up by.
inline void addMonth(kv::Inverter& inv, kv::Stamp t, uint32_t energy) {
  kv::MonthData& m = inv.data.months[t];
  m.timeStamp = t;
  m.energy = energy;
}

inline void addYear(kv::Inverter& inv, kv::Stamp t, uint32_t energy) {
  kv::YearData& y = inv.data.years[t];
  y.timeStamp = t;
  y.energy = energy;
}

// The result refers to the element in inst, so further fields can be set on it directly. Once the
// installation is handed to install(), use inverter() instead.
inline kv::Inverter& addInverter(kv::Installation& inst, int32_t key, int32_t connectedPdc, int32_t function = 0,
                                 int32_t meterKind = 0) {
  kv::Inverter& inv = inst.inverters[key];
  inv.index = key;
  inv.name = "WR" + std::to_string(key);
  inv.connectedPdc = connectedPdc;
  inv.deviceFunction = function;
  inv.meterKind = meterKind;
  inv.interfaceIndex = 0;
  return inv;
}

class WorkbenchTest : public ::testing::Test {
 protected:
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
  // prompts is declared before wb, so it exists when the workbench takes it and outlives it.
  WorkbenchTest() : wb(prompts) {
    wb.console = nullptr;
  }

  // Puts the installation under `key` and lists it.
  kv::Installation& install(kv::Installation inst, int32_t key = 0) {
    wb.installations[key] = std::move(inst);
    wb.RefreshInstallationView();
    return wb.installations[key];
  }

  // A row number is a position in the list and need not equal the key.
  int rowOfKey(kv::WorkbenchList list, int32_t key) {
    const auto& rows = wb.view(list).rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].key == key) return static_cast<int>(i);
    ADD_FAILURE() << "no row with key " << key;
    return -1;
  }

  void selectInstallation(int32_t key) {
    const int row = rowOfKey(kv::WorkbenchList::Installations, key);
    wb.OnSelect(kv::WorkbenchList::Installations, row);
    wb.OnRightClick(kv::WorkbenchList::Installations, row);
  }

  // keys must not be empty, since the last one becomes the inverter whose data the lists show.
  void selectInverters(const std::vector<int32_t>& keys) {
    std::vector<int> rows;
    for (int32_t k : keys) rows.push_back(rowOfKey(kv::WorkbenchList::Inverters, k));
    wb.setSelectedRows(kv::WorkbenchList::Inverters, rows);
    wb.OnSelect(kv::WorkbenchList::Inverters, rows.back());
  }

  // Selects the rows with these date texts (column 0 of the minute list, column 1 of the others).
  void selectRows(kv::WorkbenchList list, const std::vector<std::string>& texts) {
    const size_t column = list == kv::WorkbenchList::Minutes ? 0 : 1;
    std::vector<int> rows;
    const auto& view = wb.view(list).rows;
    for (const auto& text : texts) {
      bool found = false;
      for (size_t i = 0; i < view.size(); ++i)
        if (view[i].columns[column] == text) {
          rows.push_back(static_cast<int>(i));
          found = true;
        }
      if (!found) ADD_FAILURE() << "no row " << text;
    }
    wb.setSelectedRows(list, rows);
    // The right-click marks the last row as the one the menu acts on, which the gap commands
    // depend on.
    if (!rows.empty()) wb.OnRightClick(list, rows.back());
  }

  kv::Inverter& inverter(int32_t key, int32_t inst = 0) { return wb.installations.at(inst).inverters.at(key); }

  kv::ScriptedPrompts prompts;
  kv::Workbench wb;
};

}  // namespace kvtest
