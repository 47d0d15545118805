#pragma once
// The series records of one device (or of a whole installation) and the device itself.
// Plain data with value semantics: copies are deep. A value of 0 means "no value"; a missing key
// means "no record".
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/minute_extras.h"
#include "core/model/raw_channels.h"
#include "core/model/series.h"

namespace kv {

// One sample of one device, or of the installation in its totals. The fields few devices have
// (the totals' sums, temperature, values 18/19, channels 35-38, the demo data's) are read and set
// through their accessors: a record keeps only those set (MinuteExtras), and reads 0 for the others.
struct MinuteData {
  int32_t timeStamp = 0;
  float pac = 0;                       // AC power, W
  std::array<float, 3> pdc{};          // DC power of strings 1 to 3, W
  uint32_t eday = 0;                   // running day yield, Wh
  // The narrow fields last, together: a record (of which there are millions) then has no padding.
  std::array<uint16_t, 3> udc{};       // DC voltage of strings 1 to 3, V
  RawChannels rawChannels;             // channel/value pairs as read from a backup line

  uint32_t consumption() const { return extras_.bits(MinuteExtra::Consumption); }  // totals: summed power of the consumption meters, W
  uint32_t selfConsumption() const { return extras_.bits(MinuteExtra::SelfConsumption); }  // totals: min(pac, consumption), W
  uint32_t channel35Int() const { return extras_.bits(MinuteExtra::Channel35Int); }  // totals: channel35 truncated
  float temperature() const { return extras_.real(MinuteExtra::Temperature); }
  float value18() const { return extras_.real(MinuteExtra::Value18); }
  float value19() const { return extras_.real(MinuteExtra::Value19); }
  uint32_t pacBeforeLimit() const { return extras_.bits(MinuteExtra::PacBeforeLimit); }  // demo data: AC power before the feed-in limit, W
  int32_t weatherType() const { return static_cast<int32_t>(extras_.bits(MinuteExtra::WeatherType)); }  // demo data: 1 to 6
  float channel35() const { return extras_.real(MinuteExtra::Channel35); }
  float channel36() const { return extras_.real(MinuteExtra::Channel36); }
  float channel37() const { return extras_.real(MinuteExtra::Channel37); }
  float channel38() const { return extras_.real(MinuteExtra::Channel38); }

  void setConsumption(uint32_t v) { extras_.setBits(MinuteExtra::Consumption, v); }
  void setSelfConsumption(uint32_t v) { extras_.setBits(MinuteExtra::SelfConsumption, v); }
  void setChannel35Int(uint32_t v) { extras_.setBits(MinuteExtra::Channel35Int, v); }
  void setTemperature(float v) { extras_.setReal(MinuteExtra::Temperature, v); }
  void setValue18(float v) { extras_.setReal(MinuteExtra::Value18, v); }
  void setValue19(float v) { extras_.setReal(MinuteExtra::Value19, v); }
  void setPacBeforeLimit(uint32_t v) { extras_.setBits(MinuteExtra::PacBeforeLimit, v); }
  void setWeatherType(int32_t v) { extras_.setBits(MinuteExtra::WeatherType, static_cast<uint32_t>(v)); }
  void setChannel35(float v) { extras_.setReal(MinuteExtra::Channel35, v); }
  void setChannel36(float v) { extras_.setReal(MinuteExtra::Channel36, v); }
  void setChannel37(float v) { extras_.setReal(MinuteExtra::Channel37, v); }
  void setChannel38(float v) { extras_.setReal(MinuteExtra::Channel38, v); }

  const MinuteExtras& extras() const { return extras_; }

 private:
  MinuteExtras extras_;
};
static_assert(alignof(MinuteData) == 4 && sizeof(MinuteData) <= 64, "a minute record packs into 64 bytes");

struct DayData {
  int32_t timeStamp = 0;  // local midnight of the day
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;      // years since 2000
  uint32_t eday = 0;      // day yield, Wh
  uint32_t pacMax = 0;    // W
  uint32_t channel35Energy = 0;
  uint32_t channel36Energy = 0;
  uint32_t selfConsumptionWs = 0;  // totals only, W*s
  uint32_t channel35IntWs = 0;     // totals only, W*s

};

// Month and year records share one layout.
struct PeriodData {
  uint32_t energy = 0;  // Wh
  int32_t timeStamp = 0;
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;  // years since 2000
  uint32_t channel35Energy = 0;
  uint32_t channel36Energy = 0;
  uint32_t selfConsumptionKwh = 0;  // totals only
  uint32_t channel35IntKwh = 0;     // totals only

};
struct MonthData : PeriodData {};
struct YearData : PeriodData {};

// Every series is ordered by its time stamp key; operator[] is find-or-create with a zero record.
using MinuteSeries = Series<MinuteData>;
using DaySeries = Series<DayData>;
using MonthSeries = Series<MonthData>;
using YearSeries = Series<YearData>;

// The records of `series` with start <= key <= end, in ascending order.
template <class Series, class Fn>
void forEachInRange(Series& series, Stamp start, Stamp end, Fn&& fn) {
  for (auto it = series.lower_bound(start); it != series.end() && it->first <= end; ++it) fn(it->second);
}

struct InverterData {
  MinuteSeries minutes;
  DaySeries days;
  DaySeries suspiciousDays;  // imported values of days found implausible
  MonthSeries months;
  YearSeries years;

};

// Device functions and meter kinds with a meaning in the model.
enum DeviceFunction : int32_t { FunctionInverter = 0, FunctionSpecial = 1, FunctionMeter = 2, FunctionInverterExt = 5 };
enum MeterKind : int32_t { MeterTotal = 1, MeterConsumption = 2, MeterPartOf = 6, MeterConsumption2 = 8 };

// A device attached to a logger: an inverter, a meter or another device.
struct Inverter {
  InverterData data;
  std::string typeText;
  std::string serialAlt;
  std::string serial;
  std::string name;
  uint16_t channelCount = 0;
  std::vector<uint16_t> channels;  // old channel codes
  int32_t index = 0;
  int32_t connectedPdc = 0;        // W
  int32_t stringCount = 0;
  std::array<int32_t, 3> stringPower{};
  std::array<int32_t, 3> stringModules{};
  int32_t deviceFunction = 0;
  int32_t interfaceIndex = -1;     // -1: none
  int32_t inverterType = 0;
  int32_t meterKind = 0;
  int32_t subKind = 0;
  int32_t pacCorrection = 1000;    // per mille
  bool hasTemperature = false;
  bool valuesTimesTen = false;
  uint8_t parentMeter = 0;


  // Types identified by serialAlt rather than serial.
  static bool typeUsesAltSerial(int32_t inverterType);
  bool usesAltSerial() const { return typeUsesAltSerial(inverterType); }
  // The identity string: serialAlt or serial, as usesAltSerial says.
  const std::string& identity() const { return usesAltSerial() ? serialAlt : serial; }
  bool isTotalMeter() const { return deviceFunction == FunctionMeter && meterKind == MeterTotal; }
};

}  // namespace kv
