// The manual pages and the programs' own help must not contradict each other: every option a
// help text names is documented in the matching part of the manual page and the other way round,
// and the shell completion offers the same options. The tables below are data: a new command or
// option needs only its entry in the manual page's source (packaging/man/*.1.in).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

using Options = std::set<std::string>;

// Options named in a text: "--name" or "-x" after a blank, a bracket, a bar or a quote.
Options optionsIn(const std::string& text) {
  static const std::regex option(R"((^|[\s\[(|"`])(--[A-Za-z0-9](?:[A-Za-z0-9]|-(?=[A-Za-z0-9]))*|-[A-Za-z](?![A-Za-z0-9-])))");
  Options found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    found.insert((*it)[2]);
  return found;
}

Options withoutCommon(Options options) {
  for (const char* common : {"-v", "--verbose", "-h", "--help"}) options.erase(common);
  return options;
}

// A manual page's text by section (".SH") and, within a section, by subsection (".SS"; the
// section's own text before its first subsection is under ""). Escapes that hide an option's
// dashes or fonts are undone, macro names dropped, comments skipped.
using ManPage = std::map<std::string, std::map<std::string, std::string>>;

std::string plainRoff(std::string line) {
  static const std::regex font(R"(\\f[BIRP])");
  line = std::regex_replace(line, font, "");
  static const std::regex dash(R"(\\-)");
  line = std::regex_replace(line, dash, "-");
  static const std::regex quote(R"(\\\(dq)");
  line = std::regex_replace(line, quote, "\"");
  return line;
}

std::string heading(const std::string& line) {
  std::string h = plainRoff(line.substr(3));
  h.erase(0, h.find_first_not_of(' '));
  if (h.size() >= 2 && h.front() == '"' && h.back() == '"') h = h.substr(1, h.size() - 2);
  return h;
}

ManPage readManPage(const std::string& path) {
  ManPage page;
  std::istringstream in(kvtest::readFile(path));
  std::string line, section, subsection;
  while (std::getline(in, line)) {
    if (line.rfind(".\\\"", 0) == 0 || line.rfind("'\\\"", 0) == 0) continue;
    if (line.rfind(".SH ", 0) == 0) {
      section = heading(line);
      subsection.clear();
      continue;
    }
    if (line.rfind(".SS ", 0) == 0) {
      subsection = heading(line);
      page[section][subsection];
      continue;
    }
    if (!line.empty() && line[0] == '.') {
      const size_t blank = line.find(' ');
      line = blank == std::string::npos ? std::string() : line.substr(blank);
    }
    page[section][subsection] += plainRoff(line) + "\n";
  }
  return page;
}

std::string sectionText(const ManPage& page, const std::string& section) {
  std::string text;
  auto it = page.find(section);
  if (it != page.end())
    for (const auto& [sub, body] : it->second) text += body;
  return text;
}

std::string describe(const Options& a, const Options& b) {
  std::string text;
  for (const auto& o : a)
    if (!b.count(o)) text += " " + o;
  return text.empty() ? " (none)" : text;
}

void expectSameOptions(const Options& help, const Options& man, const std::string& where) {
  EXPECT_EQ(help, man) << where << "\n  named by the help, missing in the manual page:" << describe(help, man)
                       << "\n  in the manual page, not named by the help:" << describe(man, help);
}

kvtest::RunResult run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return kvtest::runProgram(args);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

const std::string kManDir = KV_MAN_DIR;

}  // namespace

// Each subcommand: "kvtool help NAME" and its subsection under COMMANDS name the same options,
// and "kvtool help --options NAME" (the bash completion's source) lists exactly those.
TEST(ManPage, KvtoolCommandsMatchHelp) {
  const ManPage page = readManPage(kManDir + "/kvtool.1.in");
  ASSERT_TRUE(page.count("COMMANDS")) << "kvtool.1.in has no COMMANDS section";
  const auto& documented = page.at("COMMANDS");

  auto list = run(KVTOOL_PATH, {"help", "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> commands = lines(list.out);
  ASSERT_FALSE(commands.empty());

  std::set<std::string> inManPage;
  for (const auto& [name, body] : documented)
    if (!name.empty()) inManPage.insert(name);
  EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()), inManPage)
      << "every command needs a .SS subsection under COMMANDS in kvtool.1.in, and only commands";

  auto overview = run(KVTOOL_PATH, {"--help"});
  for (const auto& name : commands) {
    SCOPED_TRACE("kvtool " + name);
    EXPECT_NE(overview.out.find("\n  " + name), std::string::npos) << "kvtool --help does not list " << name;

    auto help = run(KVTOOL_PATH, {"help", name});
    ASSERT_EQ(help.status, 0) << help.err;
    const Options helpOptions = withoutCommon(optionsIn(help.out));
    if (documented.count(name))
      expectSameOptions(helpOptions, withoutCommon(optionsIn(documented.at(name))),
                        "kvtool help " + name + " against its subsection in kvtool.1.in");

    auto completion = run(KVTOOL_PATH, {"help", "--options", name});
    ASSERT_EQ(completion.status, 0) << completion.err;
    Options offered;
    for (const auto& line : lines(completion.out)) offered.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(offered, helpOptions) << "kvtool help --options " << name;
  }
}

// The programs' own options: kvtool's global ones, the simulator's and the desktop program's.
TEST(ManPage, ProgramOptionsMatchHelp) {
  struct Case {
    const char* page;
    std::string program;
    const char* section;  // of the manual page
    const char* helpEnd;  // the help's option part ends before this text ("" = the whole help)
  } cases[] = {
      {"kvtool.1.in", KVTOOL_PATH, "OPTIONS", "\ncommands:"},
      {"kv-logger-sim.1.in", KV_SIM_PATH, "OPTIONS", ""},
      {"kalmovik-toolkit.1.in", KV_GUI_PATH, "OPTIONS", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.program.empty()) continue;  // a build without the network or GUI programs
    auto help = run(c.program, {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::string text = help.out;
    if (*c.helpEnd) {
      const size_t end = text.find(c.helpEnd);
      ASSERT_NE(end, std::string::npos) << "no \"" << c.helpEnd << "\" in " << text;
      text.resize(end);
    }
    const Options helpOptions = optionsIn(text);
    EXPECT_FALSE(helpOptions.empty());
    expectSameOptions(helpOptions, optionsIn(sectionText(readManPage(kManDir + "/" + c.page), c.section)),
                      std::string(c.program) + " --help against OPTIONS of " + c.page);
  }
}

// The reading of help texts and manual pages the comparisons rely on.
TEST(ManPage, OptionReading) {
  struct Case {
    const char* text;
    Options expected;
  } cases[] = {
      {"kvtool convert [--config FILE | --base-vars FILE] [--days-csv OUT [--kwh]]",
       {"--config", "--base-vars", "--days-csv", "--kwh"}},
      {"(--dhcp | --ip A) \"--json\" `--x2` --on-wrong-count abort|skip|from-zero", {"--dhcp", "--ip", "--json", "--x2", "--on-wrong-count"}},
      {"run with -v; A-B, e-mail, -1, 1--2, --- and a trailing --end-", {"-v", "--end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(optionsIn(c.text), c.expected);
  }
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("x.1"),
                    ".\\\" --comment is no option\n.SH OPTIONS\n.TP\n.BI \\-\\-file \" FILE\"\n"
                    ".BR \\-v \", \" \\-\\-verbose\n.SH COMMANDS\n.SS \"min\\-add\\-s0\"\n"
                    ".RB [ \\-\\-inverters\n.IR N ]\n\\fB\\-\\-json\\fR\n");
  const ManPage page = readManPage(dir.file("x.1"));
  EXPECT_EQ(optionsIn(sectionText(page, "OPTIONS")), (Options{"--file", "-v", "--verbose"}));
  ASSERT_TRUE(page.at("COMMANDS").count("min-add-s0"));
  EXPECT_EQ(optionsIn(page.at("COMMANDS").at("min-add-s0")), (Options{"--inverters", "--json"}));
}
