#include "core/formats/json_dump.h"

#include <charconv>
#include <cmath>

#include "core/base/text.h"

namespace kv {
namespace {

// A small streaming JSON writer: values are appended to a buffer that is handed to the stream
// whenever it grows large.
class JsonOut {
 public:
  // Both are only borrowed and must outlive the writer. Without a stream nothing is flushed and
  // the buffer holds the whole text.
  JsonOut(std::string& buffer, std::FILE* stream) : buf_(buffer), stream_(stream) {}

  void raw(std::string_view s) {
    buf_.append(s.data(), s.size());
    // The limit is 1 MiB (1048576 bytes). It is tested here and in close() only, so the buffer can
    // grow somewhat past it between two tests.
    if (stream_ && buf_.size() >= (1u << 20)) flush();
  }
  void num(int64_t v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
  }
  void real(float v) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) {
      raw("null");
      return;
    }
    char tmp[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float, and
    // it ignores the locale.
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
  }
  // Byte strings: valid UTF-8 is kept, any other byte is taken as Latin-1.
  void str(std::string_view s) {
    buf_.push_back('"');
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        buf_.push_back('\\');
        buf_.push_back(static_cast<char>(c));
        ++i;
      } else if (c < 0x20 || c == 0x7f) {
        char tmp[8];
        std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
        buf_.append(tmp);
        ++i;
      } else if (c < 0x80) {
        buf_.push_back(static_cast<char>(c));
        ++i;
      } else {
        const size_t len = utf8SequenceLength(s, i);
        if (len > 0) {
          buf_.append(s.data() + i, len);
          i += len;
        } else {
          // A Latin-1 byte becomes two UTF-8 bytes: 0xE4 gives 0xC3 (0xC0 with the top two bits,
          // 3) and 0xA4 (0x80 with the low six bits, 0x24).
          buf_.push_back(static_cast<char>(0xC0 | (c >> 6)));
          buf_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          ++i;
        }
      }
    }
    buf_.push_back('"');
  }
  // The name is written without escaping, so it must not contain quotes, backslashes or control
  // characters.
  void key(std::string_view k) {
    comma();
    buf_.push_back('"');
    buf_.append(k.data(), k.size());
    buf_.append("\":");
    first_ = false;
    pendingValue_ = true;  // the value follows without a comma
  }
  // Separates members and elements.
  void comma() {
    if (pendingValue_) {
      pendingValue_ = false;
      return;
    }
    if (!first_) buf_.push_back(',');
    first_ = false;
  }
  void open(char c) {
    comma();
    buf_.push_back(c);
    // The first element inside the new bracket needs no comma.
    first_ = true;
  }
  void close(char c) {
    buf_.push_back(c);
    // The closed object or array was itself an element of the level around it, so whatever follows
    // there needs a comma, even if the bracket was empty.
    first_ = false;
    if (stream_ && buf_.size() >= (1u << 20)) flush();
  }
  // key: value helpers
  void field(std::string_view k, int64_t v) {
    key(k);
    comma();
    num(v);
  }
  void fieldReal(std::string_view k, float v) {
    key(k);
    comma();
    real(v);
  }
  void fieldBool(std::string_view k, bool v) {
    key(k);
    comma();
    raw(v ? "true" : "false");
  }
  void fieldStr(std::string_view k, std::string_view v) {
    // The comma() call after key() writes nothing but uses up the pending mark; without it the
    // next member would lose its comma.
    key(k);
    comma();
    str(v);
  }
  template <class Container>
  void fieldInts(std::string_view k, const Container& values) {
    key(k);
    open('[');
    for (auto v : values) {
      comma();
      num(static_cast<int64_t>(v));
    }
    close(']');
  }

  bool flush() {
    if (!stream_) return true;
    // A failure is remembered for good. The buffer is emptied all the same, so memory use stays
    // bounded after a write error.
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stream_) != buf_.size()) failed_ = true;
    buf_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  std::string& buf_;
  std::FILE* stream_;
  bool first_ = true;
  bool pendingValue_ = false;
  bool failed_ = false;
};

void minuteJson(JsonOut& j, Stamp key, const MinuteData& m) {
  j.open('{');
  j.field("key", key);
  j.field("timeStamp", m.timeStamp);
  j.fieldReal("pac", m.pac);
  j.key("pdc");
  j.open('[');
  for (float v : m.pdc) {
    j.comma();
    j.real(v);
  }
  j.close(']');
  j.fieldInts("udc", m.udc);
  j.field("consumption", m.consumption());
  j.field("selfConsumption", m.selfConsumption());
  j.field("channel35Int", m.channel35Int());
  j.field("eday", m.eday);
  j.fieldReal("temperature", m.temperature());
  j.fieldReal("value18", m.value18());
  j.fieldReal("value19", m.value19());
  j.field("pacBeforeLimit", m.pacBeforeLimit());
  j.field("weatherType", m.weatherType());
  j.fieldReal("channel35", m.channel35());
  j.fieldReal("channel36", m.channel36());
  j.fieldReal("channel37", m.channel37());
  j.fieldReal("channel38", m.channel38());
  j.key("rawChannels");
  j.open('[');
  for (const auto& [c, v] : m.rawChannels) {
    j.open('[');
    j.comma();
    j.num(c);
    j.comma();
    j.num(v);
    j.close(']');
  }
  j.close(']');
  j.close('}');
}

void dayJson(JsonOut& j, Stamp key, const DayData& d) {
  j.open('{');
  j.field("key", key);
  j.field("timeStamp", d.timeStamp);
  j.field("day", d.day);
  j.field("month", d.month);
  j.field("year", d.year);
  j.field("eday", d.eday);
  j.field("pacMax", d.pacMax);
  j.field("channel35Energy", d.channel35Energy);
  j.field("channel36Energy", d.channel36Energy);
  j.field("selfConsumptionWs", d.selfConsumptionWs);
  j.field("channel35IntWs", d.channel35IntWs);
  j.close('}');
}

void periodJson(JsonOut& j, Stamp key, const PeriodData& p) {
  j.open('{');
  j.field("key", key);
  j.field("energy", p.energy);
  j.field("timeStamp", p.timeStamp);
  j.field("day", p.day);
  j.field("month", p.month);
  j.field("year", p.year);
  j.field("channel35Energy", p.channel35Energy);
  j.field("channel36Energy", p.channel36Energy);
  j.field("selfConsumptionKwh", p.selfConsumptionKwh);
  j.field("channel35IntKwh", p.channel35IntKwh);
  j.close('}');
}

template <class Series, class Fn>
void seriesJson(JsonOut& j, std::string_view name, const Series& series, Fn fn) {
  j.key(name);
  j.open('[');
  // Each fn opens its object through open(), which also sets the comma between records; an empty
  // series gives [].
  for (const auto& [k, r] : series) fn(j, k, r);
  j.close(']');
}

// Serves a device's data and the installation's totals alike, so both have the same layout.
void dataJson(JsonOut& j, const InverterData& data) {
  j.open('{');
  seriesJson(j, "minutes", data.minutes, minuteJson);
  seriesJson(j, "days", data.days, dayJson);
  seriesJson(j, "suspiciousDays", data.suspiciousDays, dayJson);
  seriesJson(j, "months", data.months, periodJson);
  seriesJson(j, "years", data.years, periodJson);
  j.close('}');
}

void deviceJson(JsonOut& j, const Inverter& inv) {
  j.open('{');
  j.fieldStr("typeText", inv.typeText);
  j.fieldStr("serialAlt", inv.serialAlt);
  j.fieldStr("serial", inv.serial);
  j.fieldStr("name", inv.name);
  j.field("channelCount", inv.channelCount);
  j.fieldInts("channels", inv.channels);
  j.field("index", inv.index);
  j.field("connectedPdc", inv.connectedPdc);
  j.field("stringCount", inv.stringCount);
  j.fieldInts("stringPower", inv.stringPower);
  j.fieldInts("stringModules", inv.stringModules);
  j.field("deviceFunction", inv.deviceFunction);
  j.field("interfaceIndex", inv.interfaceIndex);
  j.field("inverterType", inv.inverterType);
  j.field("meterKind", inv.meterKind);
  j.field("subKind", inv.subKind);
  j.field("pacCorrection", inv.pacCorrection);
  j.fieldBool("hasTemperature", inv.hasTemperature);
  j.fieldBool("valuesTimesTen", inv.valuesTimesTen);
  j.field("parentMeter", inv.parentMeter);
  j.key("data");
  dataJson(j, inv.data);
  j.close('}');
}

void installationJson(JsonOut& j, const Installation& inst) {
  j.open('{');
  j.fieldStr("name", inst.name);
  j.fieldInts("deviceCounts", inst.deviceCounts);
  j.fieldInts("monthWeights", inst.monthWeights);
  j.fieldInts("interfaceType", inst.interfaceType);
  j.fieldBool("configLoaded", inst.configLoaded);
  j.fieldBool("smallLoggerConfig", inst.smallLoggerConfig);
  j.key("inverters");
  j.open('{');
  // Devices are members named by their key, not array elements. JSON names must be strings, so
  // device 3 appears as "3".
  for (const auto& [key, inv] : inst.inverters) {
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, key);
    j.key(std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)));
    deviceJson(j, inv);
  }
  j.close('}');
  j.key("totals");
  dataJson(j, inst.totals);
  j.close('}');
  j.raw("\n");
}

}  // namespace

// The text is appended to whatever the string already holds.
void writeInstallationJson(const Installation& installation, std::string& out) {
  JsonOut j(out, nullptr);
  installationJson(j, installation);
}

bool writeInstallationJson(const Installation& installation, std::FILE* stream) {
  std::string buffer;
  // Reserving 2 MiB, twice the flush limit, leaves room for what is added between two size tests.
  buffer.reserve(1u << 21);
  JsonOut j(buffer, stream);
  installationJson(j, installation);
  // flush() hands over the rest and also reports earlier write failures; fflush then brings out
  // errors that the stream's own buffer held back. The stream stays open for the caller.
  return j.flush() && std::fflush(stream) == 0 && !j.failed();
}

}  // namespace kv
