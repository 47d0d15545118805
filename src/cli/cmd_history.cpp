// kvtool history: the loggers this PC has seen, or one logger's events, from the device history.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/history_use.h"
#include "core/base/prompts.h"
#include "core/base/text.h"
#include "net/device_history.h"
#include "net/device_view.h"

namespace kvtool {

// Prints what the device history file holds, and gives commands that record into it a shared
// history object, or null when recording is off, so that callers need only test the pointer. The
// command itself parses its arguments, makes sure the file exists, opens it and then takes one of
// two paths: without --mac it lists the loggers, with --mac it finds the matching loggers and then
// queries the events of each. Both paths either print rows as they go or collect JSON objects and
// print them as one array at the end. A query without a result ends the command with a failure
// status.
std::shared_ptr<kv::DeviceHistory> commandHistory(bool off, std::shared_ptr<kv::Prompts> reporter) {
  if (off) return nullptr;
  return std::make_shared<kv::DeviceHistory>(kv::historyDefaultPath(), std::move(reporter), "kvtool");
}

}  // namespace kvtool

namespace {

constexpr const char* kName = "history";

// Texts from the network: UTF-8 (Latin-1 where they are not) in JSON, escaped in lines.
std::string js(const std::string& v) { return kv::utf8OrLatin1(v); }
// An unescaped tab or line break in a value would shift the columns or split the row.
std::string line(const std::string& v) { return kv::escapeControls(v); }

// The texts pass through js() because dump() throws on a string that is not valid UTF-8. The times
// use the same format as the text rows, so both outputs show the same values.
nlohmann::json loggerJson(const kv::HistoryLogger& l) {
  return {{"identity", js(l.identity)},     {"mac", js(l.mac)},
          {"device", js(l.device)},         {"index", js(l.index)},
          {"ip", js(l.ip)},                 {"serial", js(l.serial)},
          {"loggerType", js(l.loggerType)}, {"firmware", js(l.firmware)},
          {"firmwareDate", js(l.firmwareDate)}, {"rtos", js(l.rtos)},
          {"firstSeen", kv::csvTimeText(l.firstSeen)}, {"lastSeen", kv::csvTimeText(l.lastSeen)}};
}

// Carries the identity in every event, since the events of several loggers can end up in one flat
// array.
nlohmann::json eventJson(const kv::HistoryEvent& e) {
  return {{"time", kv::csvTimeText(e.time)}, {"identity", js(e.identity)}, {"kind", e.kind},
          {"before", js(e.before)},         {"after", js(e.after)},       {"result", js(e.result)},
          {"source", js(e.source)}};
}

// Writes a JSON array to standard output one element at a time, in the layout of dump(2).
class JsonArrayWriter {
 public:
  void add(const nlohmann::json& element) {
    std::fputs(count_++ ? ",\n" : "[\n", stdout);
    // The element one level down: every line of its own dump two blanks further in (a string
    // never holds a raw line break, dump escapes it).
    const std::string text = element.dump(2);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::fputs("  ", stdout);
      std::fwrite(text.data() + start, 1, end - start, stdout);
      if (end < text.size()) std::fputc('\n', stdout);
      start = end + 1;
    }
  }
  void close() { std::fputs(count_ ? "\n]\n" : "[]\n", stdout); }

 private:
  size_t count_ = 0;
};

int runHistory(const std::vector<std::string>& args) {
  std::string mac;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") json = true;
    else if (args[i] == "--mac") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return kvtool::usageError(kName, "--mac needs a MAC address");
      mac = args[++i];
    } else {
      return kvtool::usageError(kName, "unknown argument " + args[i]);
    }
  }
  auto prompts = std::make_shared<kv::ScriptedPrompts>(stderr);
  const std::string path = kv::historyDefaultPath();
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!exists && mac.empty()) {  // nothing recorded yet: nothing to list, and nothing created
    if (json) std::printf("[]\n");
    return kvtool::ExitOk;
  }
  if (!exists) {
    std::fprintf(stderr, "kvtool %s: no logger %s in the history %s\n", kName, mac.c_str(), path.c_str());
    return kvtool::ExitFailed;
  }
  kv::DeviceHistory history(path, prompts, "kvtool");

  if (mac.empty()) {
    auto loggers = history.loggers();
    if (!loggers) return kvtool::ExitFailed;  // reported
    nlohmann::json all = nlohmann::json::array();
    for (const auto& l : *loggers) {
      if (json) {
        all.push_back(loggerJson(l));
        continue;
      }
      std::printf("%s\t%s\t%s\t%s\t%s %s\t%s\t%s\t%s\n", line(l.identity).c_str(), line(l.ip).c_str(),
                  line(l.serial).c_str(), line(l.loggerType).c_str(), line(l.firmware).c_str(),
                  line(l.firmwareDate).c_str(), line(l.rtos).c_str(), kv::csvTimeText(l.firstSeen).c_str(),
                  kv::csvTimeText(l.lastSeen).c_str());
    }
    if (json) std::printf("%s\n", all.dump(2).c_str());
    return kvtool::ExitOk;
  }

  auto loggers = history.loggersMatching(mac);
  if (!loggers) return kvtool::ExitFailed;
  if (loggers->empty()) {
    std::fprintf(stderr, "kvtool %s: no logger %s in the history %s\n", kName, line(mac).c_str(), path.c_str());
    return kvtool::ExitFailed;
  }
  // A logger may have a million events: each is written as it is read, none kept. The JSON array
  // is written as nlohmann's dump(2) would write it whole.
  JsonArrayWriter array;
  for (const auto& l : *loggers) {
    const bool read = history.forEachEvent(l.identity, [&](const kv::HistoryEvent& e) {
      if (json) {
        array.add(eventJson(e));
        return;
      }
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", kv::csvTimeText(e.time).c_str(), line(e.identity).c_str(),
                  e.kind.c_str(), line(e.before).c_str(), line(e.after).c_str(), line(e.result).c_str(),
                  line(e.source).c_str());
    });
    if (!read) {
      if (json) array.close();
      return kvtool::ExitFailed;
    }
  }
  if (json) array.close();
  // A million events into a full disk or a closed pipe: not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kvtool %s: writing to standard output failed\n", kName);
    return kvtool::ExitFailed;
  }
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(history, "history", "history [--mac M] [--json]",
               "Lists the loggers of the device history, which kvtool scan, set-ip and firmware and the\n"
               "desktop program record into: one line per logger, tab-separated: MAC:device:index,\n"
               "IP address, serial, type, firmware and date, RTOS, first seen, last seen (local time,\n"
               "YYYY-MM-DD HH:MM:SS).\n"
               "\n"
               "--mac M   the events of the loggers with this MAC address (or the one logger M given as\n"
               "          MAC:device:index), oldest first, compared without regard to case: time,\n"
               "          logger, kind (seen, address changed, firmware changed, IP settings sent,\n"
               "          firmware update), before, after, result, and who recorded it. Exit status 1\n"
               "          when the history knows no such logger.\n"
               "--json    the same as a JSON array of objects\n"
               "The history is $XDG_DATA_HOME/kalmovik-toolkit/history.sqlite (~/.local/share when\n"
               "XDG_DATA_HOME is unset), or the file the setting history.path names.",
               runHistory);
