// Charts and their SVG: whatever an inverter's name holds (Windows-1252 bytes from a configuration
// file, control characters, broken UTF-8, "<" and "&") and whatever its series hold, the day, month
// and year charts lay out on any canvas from the least size up, and the SVG is well-formed UTF-8
// XML: every element closed in order, text and attributes free of raw "<", "&" outside entities
// and characters XML forbids.
//
// Input: two bytes for the canvas (width, height), the name up to a 0 byte (at most 80 bytes), then
// records of 8 bytes: kind (minute, day, set-aside day, month, year), day (2 bytes, from
// 01.01.2017), minute of the day / 5, value (4 bytes, little-endian).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"
#include "core/workbench/chart.h"
#include "core/workbench/chart_svg.h"
#include "fuzz_input_file.h"

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_';
}

// An entity the writer uses, at text[i] == '&'.
bool entityAt(std::string_view text, size_t i) {
  for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (text.compare(i, std::strlen(e), e) == 0) return true;
  return false;
}

// Whether the document is well-formed as far as this writer's output goes: UTF-8 throughout, no
// character XML 1.0 forbids, "&" only in entities, tags balanced, attribute values quoted.
bool wellFormed(std::string_view svg) {
  for (size_t i = 0; i < svg.size();) {
    const size_t n = kv::utf8SequenceLength(svg, i);
    if (n == 0) return false;
    const unsigned char c = static_cast<unsigned char>(svg[i]);
    if (n == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (n == 3 && c == 0xEF && svg[i + 1] == '\xBF' && (svg[i + 2] == '\xBE' || svg[i + 2] == '\xBF')) return false;
    i += n;
  }
  std::vector<std::string_view> open;
  size_t i = 0;
  if (svg.rfind("<?xml ", 0) != 0) return false;
  i = svg.find("?>");
  if (i == std::string_view::npos) return false;
  i += 2;
  bool root = false;
  while (i < svg.size()) {
    const char c = svg[i];
    if (c == '&') {
      if (!entityAt(svg, i)) return false;
      ++i;
      continue;
    }
    if (c == '>') return false;
    if (c != '<') {
      ++i;
      continue;
    }
    ++i;
    const bool closing = i < svg.size() && svg[i] == '/';
    if (closing) ++i;
    const size_t nameStart = i;
    while (i < svg.size() && isNameChar(svg[i])) ++i;
    const std::string_view name = svg.substr(nameStart, i - nameStart);
    if (name.empty()) return false;
    if (closing) {
      if (open.empty() || open.back() != name || i >= svg.size() || svg[i] != '>') return false;
      open.pop_back();
      ++i;
      continue;
    }
    if (open.empty() && root) return false;  // a second root element
    root = true;
    // Attributes: name="value" with neither "<" nor a raw "&" nor a quote inside.
    for (;;) {
      while (i < svg.size() && svg[i] == ' ') ++i;
      if (i >= svg.size()) return false;
      if (svg[i] == '>') {
        open.push_back(name);
        ++i;
        break;
      }
      if (svg[i] == '/') {
        if (i + 1 >= svg.size() || svg[i + 1] != '>') return false;
        i += 2;
        break;
      }
      const size_t attr = i;
      while (i < svg.size() && isNameChar(svg[i])) ++i;
      if (i == attr || i + 1 >= svg.size() || svg[i] != '=' || svg[i + 1] != '"') return false;
      i += 2;
      while (i < svg.size() && svg[i] != '"') {
        if (svg[i] == '<') return false;
        if (svg[i] == '&' && !entityAt(svg, i)) return false;
        ++i;
      }
      if (i >= svg.size()) return false;
      ++i;
    }
  }
  return root && open.empty();
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::setLogSink(nullptr);
  if (size < 2) return 0;
  const int width = kv::kChartMinWidth + data[0] * 4;
  const int height = kv::kChartMinHeight + data[1] * 2;
  data += 2;
  size -= 2;

  kv::Installation inst;
  kv::Inverter& inv = inst.inverters[0];
  inv.index = 0;
  inv.connectedPdc = 5000;
  size_t n = 0;
  while (n < size && n < 80 && data[n] != 0) ++n;
  inv.name.assign(reinterpret_cast<const char*>(data), n);
  if (n < size) ++n;  // the 0 byte
  data += n;
  size -= n;

  kv::Stamp period = kv::makeStamp(2017, 6, 15);
  for (bool chosen = false; size >= 8; data += 8, size -= 8) {
    const int kind = data[0] % 5;
    const int dayOffset = (data[1] | data[2] << 8) % 800;
    const kv::Stamp dayStart = kv::makeStamp(2017, 1, 1 + dayOffset);
    const uint32_t value = le32(data + 4);
    if (!chosen) period = dayStart, chosen = true;
    switch (kind) {
      case 0: {
        const kv::Stamp t = dayStart + (data[3] % 288) * 300;
        kv::MinuteData& m = inv.data.minutes[t];
        m.timeStamp = t;
        m.pac = static_cast<float>(value % 20000);
        m.eday = value >> 8;
        m.pdc[value % 3] = static_cast<float>(value % 7000);
        break;
      }
      case 1:
      case 2: {
        kv::DayData& d = (kind == 1 ? inv.data.days : inv.data.suspiciousDays)[dayStart];
        d.timeStamp = dayStart;
        d.eday = value;
        break;
      }
      case 3: {
        const std::tm tm = kv::localTime(dayStart);
        const kv::Stamp key = kv::makeStamp(tm.tm_year + 1900, tm.tm_mon + 1, 1);
        inv.data.months[key].timeStamp = key;
        inv.data.months[key].energy = value;
        break;
      }
      case 4: {
        const kv::Stamp key = kv::makeStamp(kv::localTime(dayStart).tm_year + 1900, 1, 1);
        inv.data.years[key].timeStamp = key;
        inv.data.years[key].energy = value;
        break;
      }
    }
  }

  for (kv::ChartView view : {kv::ChartView::Day, kv::ChartView::Month, kv::ChartView::Year}) {
    const kv::Chart chart = kv::buildChart(inst, inv, view, period);
    // The chart's own texts are UTF-8 already: the name was decoded where it entered them.
    for (size_t i = 0; i < chart.title.size();) {
      const size_t len = kv::utf8SequenceLength(chart.title, i);
      if (len == 0) __builtin_trap();
      i += len;
    }
    const double least = kv::chartMinimumHeight(chart, width);
    const kv::ChartScene scene = kv::chartScene(chart, width, std::max<double>(height, least));
    for (const kv::SceneItem& item : scene.items)
      for (const kv::ChartPoint& p : item.points)
        if (!(p.x >= -1 && p.x <= width + 1)) __builtin_trap();
    for (double x : {chart.x.min, (chart.x.min + chart.x.max) / 2, chart.x.max}) (void)kv::chartHover(chart, x);
    if (!wellFormed(kv::chartSvg(chart, width, height))) __builtin_trap();
    // The writer keeps its document well-formed by itself, also for a text that was not decoded.
    kv::Chart raw = chart;
    raw.title = inv.name;
    if (!wellFormed(kv::chartSvg(raw, width, height))) __builtin_trap();
  }
  return 0;
}
