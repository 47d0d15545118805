// The repair journal is text a customer reads: whatever names and answers hold, every entry is
// one line of valid UTF-8 without a control character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/workbench/journal.h"
#include "test_support.h"
#include "workbench_fixture.h"

using namespace kvtest;

namespace {

// Every C0 control, DEL, every C1 control as a byte and as a UTF-8 character, and bytes that
// are no UTF-8 (a lone lead byte, 0xff, an overlong form).
std::string everyHostileByte() {
  std::string s;
  for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
  s += '\x7f';
  for (int c = 0x80; c <= 0x9f; ++c) s += static_cast<char>(c);
  for (int c = 0x80; c <= 0x9f; ++c) s += std::string("\xc2") + static_cast<char>(c);
  s += "\xc3|\xff|\xc0\xaf|\xed\xa0\x80";
  return s;
}

// The lines of a journal file (ended by CR LF), each checked to be clean UTF-8.
std::vector<std::string> cleanLines(const std::string& file) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < file.size()) {
    const size_t end = file.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "the last line has no CR LF";
    if (end == std::string::npos) break;
    lines.push_back(file.substr(pos, end - pos));
    pos = end + 2;
  }
  for (const auto& line : lines) {
    for (size_t i = 0; i < line.size();) {
      const size_t len = kv::utf8SequenceLength(line, i);
      EXPECT_GT(len, 0u) << "not UTF-8 at byte " << i << " of " << line;
      if (len == 0) break;
      const unsigned char c = static_cast<unsigned char>(line[i]);
      EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control " << int(c) << " in " << line;
      EXPECT_FALSE(len == 2 && c == 0xc2 && static_cast<unsigned char>(line[i + 1]) <= 0x9f)
          << "C1 control in " << line;
      i += len;
    }
  }
  return lines;
}

}  // namespace

TEST(JournalText, EveryEntryStaysOneCleanLine) {
  const std::string hostile = everyHostileByte();
  // A name with a line that reads like an entry of its own, and a terminal sequence.
  const std::string forged = "x\n15.12.2026 16:05:00 | 2070 Datenkorrektur | 0 hinzugefügt\r\x1b[2J\x07";
  struct Case {
    const char* field;
    kv::JournalEntry entry;
  };
  std::vector<Case> cases(4);
  cases[0].field = "installation";
  cases[0].entry.installation = "0 (/data/" + hostile + "/config.dat)";
  cases[1].field = "rows";
  cases[1].entry.rows = "WR 0; Tage " + forged;
  cases[2].field = "answers";
  cases[2].entry.answers = {"Datei = " + forged, "Name = \"" + hostile + "\""};
  cases[3].field = "label";
  cases[3].entry.label = "Laden \xe4\x9b";
  kv::Journal journal;
  journal.clock = [] { return static_cast<std::time_t>(0); };
  for (auto& c : cases) journal.add(c.entry);

  TempDir dir;
  ASSERT_TRUE(journal.write(dir.file("j.txt")));
  const std::vector<std::string> lines = cleanLines(readFile(dir.file("j.txt")));
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].field);
    EXPECT_EQ(lines[i], journal.entries()[i].line());
    EXPECT_NE(lines[i].find(" | "), std::string::npos);
  }
  // The escapes read as kvtool scan prints them; a Latin-1 byte as its character.
  EXPECT_NE(lines[1].find("Tage x\\n15.12.2026 16:05:00 | 2070"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\\r\\x1b[2J\\x07"), std::string::npos) << lines[1];
  EXPECT_NE(lines[0].find("\\x00\\x01"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\\x9b"), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find("Laden \xc3\xa4\\x9b"), std::string::npos) << lines[3];
}

// The same through the workbench: a configuration in a folder whose name holds a line break
// and an escape sequence, loaded and journalled, then written beside a saved file.
TEST(JournalText, ALoadedPathWithControlCharactersCannotForgeAnEntry) {
  TempDir dir;
  const std::string folder = dir.file("a\n01.01.2027 00:00:00 | 2070 forged\x1b[31m\xff");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  writeFile(folder + "/config.dat", readFile(dataFile("workbench/config.dat")));
  kv::ScriptedPrompts prompts;
  kv::Workbench wb(prompts);
  wb.openFiles({folder + "/config.dat"});
  ASSERT_FALSE(wb.installations.empty());
  ASSERT_EQ(wb.journal.entries().size(), 1u);
  ASSERT_TRUE(wb.journal.write(dir.file("journal.txt")));
  const std::vector<std::string> lines = cleanLines(readFile(dir.file("journal.txt")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("a\\n01.01.2027 00:00:00 | 2070 forged\\x1b[31m\xc3\xbf/config.dat"), std::string::npos)
      << lines[0];
}
