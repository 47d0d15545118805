#pragma once
// Passes the toolkit's log entries on to wxLog with their level, component and source place,
// and converts texts between the core (UTF-8 std::string) and wx.
#include <wx/string.h>

#include <string>

#include "core/base/log.h"

class WxLogForwarder : public kv::LogSink {
 public:
  void write(const kv::LogEntry& entry) override;
};

// Core text (UTF-8, or raw bytes from a file or a logger) as a wxString that shows every byte.
wxString toWx(const std::string& text);
// A wxString as UTF-8.
std::string fromWx(const wxString& text);
// A path chosen in a dialog in the file system's narrow encoding.
std::string pathFromWx(const wxString& path);
