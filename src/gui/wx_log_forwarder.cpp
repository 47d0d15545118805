#include "gui/wx_log_forwarder.h"

#include <wx/log.h>
#include <wx/time.h>

wxString toWx(const std::string& text) {
  if (text.empty()) return wxString();
  wxString s = wxString::FromUTF8(text.data(), text.size());
  if (s.empty()) s = wxString(text.data(), wxConvISO8859_1, text.size());  // not UTF-8: show the bytes
  return s;
}

std::string fromWx(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

void WxLogForwarder::write(const kv::LogEntry& entry) {
  // The core's levels are wxLog's levels; a fatal entry is logged as an error so that logging
  // never ends the program.
  wxLogLevel level = static_cast<wxLogLevel>(entry.level);
  if (entry.level <= kv::LogFatal) level = wxLOG_Error;
  if (!wxLog::IsLevelEnabled(level, entry.component)) return;
  wxLogRecordInfo info(entry.file, entry.line, entry.function, entry.component);
  info.timestampMS = wxGetUTCTimeMillis().GetValue();
  info.timestamp = static_cast<time_t>(info.timestampMS / 1000);
  wxLog::OnLog(level, toWx(entry.text), info);
}

std::string pathFromWx(const wxString& path) {
  const wxScopedCharBuffer narrow = path.fn_str();
  return std::string(narrow.data(), narrow.length());
}
