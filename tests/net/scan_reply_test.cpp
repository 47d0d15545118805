// The discovery reply parser and the reply analysis, on bytes (no network).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/log.h"
#include "core/base/prompts.h"
#include "net/device_view.h"
#include "net/device_scan.h"
#include "net/scan_reply.h"

namespace {

// Feeds hand-made reply strings to the discovery parser and to the analysis, with no socket
// involved. The parser splits a reply at spaces into a record with fixed-size text slots. The
// analysis compares that record with a scan table and returns a decision, which adds a row,
// updates one or leaves the table alone. Because the table carries over from call to call, the
// order of replies inside an analysis test decides what each one yields. The last tests take
// records from that table on to the advice text and the address question.
std::string text(std::string_view v) { return std::string(v); }

// Builds a complete reply of 17 fields separated by single spaces. Counted from 1, field 2 is the
// DHCP flag, 3 the address, 4 the netmask, 5 the gateway, 6 the marker, 8 the RTOS text, 12 the
// MAC, 13 the device and 17 the index. The letters in between are filler whose places still have
// to be counted.
std::string reply(const std::string& mac, const std::string& device, const std::string& index, const std::string& ip,
                  const std::string& marker = "KALMO-VIK") {
  return "1 0 " + ip + " 255.255.255.0 192.168.1.1 " + marker + " A RTOS-2.1 x y z " + mac + " " + device +
         " p q r " + index;
}

TEST(ScanReply, RequestIsSixBytesWithItsNul) {
  // Five visible characters and the closing NUL make 6. The size is asserted first because the
  // comparison below reads six bytes of the request.
  ASSERT_EQ(sizeof kv::kDiscoveryRequest, 6u);
  EXPECT_EQ(std::memcmp(kv::kDiscoveryRequest, "0 1 A\0", 6), 0);
}

TEST(ScanReply, ParsesTheStoredFields) {
  struct Case {
    std::string raw;
    int fields;
    const char* mac;
    const char* ip;
    const char* index;
    const char* note;
  };
  // The short reply ends after field 6, so the address in field 3 is stored while MAC and index
  // stay empty. The long MAC has 19 characters, of which the first 15 are kept.
  const Case cases[] = {
      {reply("0A1B2C3D4E5F", "2", "0", "192.168.1.50"), 17, "0A1B2C3D4E5F", "192.168.1.50", "0", "plain"},
      {"  1   0  10.0.0.7 255.0.0.0 10.0.0.1   KALMO-VIK A OS 9 9 9   AABBCCDDEEFF 3 9 9 9   1  ", 17,
       "AABBCCDDEEFF", "10.0.0.7", "1", "repeated and surrounding spaces"},
      {reply("M", "2", "0", "1.2.3.4") + " 18 19 20", 17, "M", "1.2.3.4", "0", "extra fields ignored"},
      {"1 0 1.2.3.4 m g KALMO-VIK", 6, "", "1.2.3.4", "", "short reply"},
      {"", 0, "", "", "", "empty"},
      {reply("0123456789ABCDEFXYZ", "2", "0", "1.2.3.4"), 17, "0123456789ABCDE", "1.2.3.4", "0", "long MAC cut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    kv::ParsedScanReply p = kv::parseScanReply(c.raw.data(), c.raw.size());
    EXPECT_EQ(p.fieldCount, c.fields);
    EXPECT_EQ(text(kv::fieldText(p.record.mac)), c.mac);
    EXPECT_EQ(text(kv::fieldText(p.record.ip)), c.ip);
    EXPECT_EQ(text(kv::fieldText(p.record.index)), c.index);
    // No reply field supplies the serial. A freshly parsed record starts with this placeholder, a
    // good date and infoState 0, whatever the reply looked like.
    EXPECT_EQ(text(kv::fieldText(p.record.serial)), "---");
    EXPECT_TRUE(p.record.dateOk);
    EXPECT_EQ(p.record.infoState, 0);
  }
  kv::ParsedScanReply full = kv::parseScanReply(cases[0].raw.data(), cases[0].raw.size());
  EXPECT_EQ(text(kv::fieldText(full.record.dhcp)), "0");
  EXPECT_EQ(text(kv::fieldText(full.record.netmask)), "255.255.255.0");
  EXPECT_EQ(text(kv::fieldText(full.record.gateway)), "192.168.1.1");
  EXPECT_EQ(text(kv::fieldText(full.record.marker)), "KALMO-VIK");
  EXPECT_EQ(text(kv::fieldText(full.record.rtos)), "RTOS-2.1");
  EXPECT_EQ(text(kv::fieldText(full.record.device)), "2");
  EXPECT_TRUE(full.cutFields.empty());
}

TEST(ScanReply, StopsAtNulAndNeverReadsBeyondTheBuffer) {
  std::string r = reply("AA", "2", "0", "1.1.1.1");
  // The length of 11 has to be given: built from the bare literal, the string would end at the
  // leading NUL, nothing would be appended and the check would prove nothing.
  std::string withNul = r + std::string("\0 junk junk", 11);
  kv::ParsedScanReply p = kv::parseScanReply(withNul.data(), withNul.size());
  EXPECT_EQ(p.fieldCount, 17);
  EXPECT_EQ(text(kv::fieldText(p.record.index)), "0");
  // 164 bytes without any NUL: the parser stops at the end of the block.
  kv::ScanReply block = kv::makeScanReply(std::string(300, 'Z'));
  // Of the 300 bytes offered, 164 are kept. They hold neither a space nor a NUL, so the parser has
  // to end its single field by the block's length.
  EXPECT_EQ(block.length, 164u);
  kv::ParsedScanReply q = kv::parseScanReply(block);
  EXPECT_EQ(q.fieldCount, 1);
}

TEST(ScanReply, OverLongFieldsAreCutToTheirSlots) {
  std::string longText(60, 'R');
  std::string r = "1 0 1.2.3.4 255.255.255.255.255.255 g KALMO-VIK A " + longText + " 9 9 9 MAC 2 9 9 9 0";
  kv::ParsedScanReply p = kv::parseScanReply(r.data(), r.size());
  EXPECT_EQ(p.fieldCount, 17);
  EXPECT_EQ(kv::fieldText(p.record.rtos), std::string(31, 'R'));
  EXPECT_EQ(text(kv::fieldText(p.record.netmask)), "255.255.255.255");
  EXPECT_EQ(p.record.netmask[15], '\0');
  // Field numbers count from 1. The netmask of 23 characters is cut to 15 and the RTOS text of 60
  // to 31, which reports 4 and 8. The short MAC fits its slot and is not listed.
  EXPECT_EQ(p.cutFields, (std::vector<int>{4, 8}));
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty table.
// Within a test, each call of analyze works on the rows that earlier calls left behind.
class AnalyzeTest : public ::testing::Test {
 protected:
  kv::ScanDecision analyze(const std::string& raw) { return kv::AnalyzeScaninf(kv::makeScanReply(raw), table); }
  kv::ScanTable table;
};

TEST_F(AnalyzeTest, NewKnownSkippedAndForeign) {
  kv::ScopedLogCapture log;
  std::vector<std::string> status;
  auto first = kv::AnalyzeScaninf(kv::makeScanReply(reply("AABB", "2", "0", "10.0.0.5")), table,
                                  [&](const std::string& s) { status.push_back(s); });
  ASSERT_EQ(first.kind, kv::ScanDecision::New);
  EXPECT_EQ(first.key, 0);
  EXPECT_EQ(table.count, 1);
  EXPECT_EQ(status, (std::vector<std::string>{"Scanning ... (0)"}));

  // The same logger (case differs) again while its read runs: known, row gets the new address.
  auto again = analyze(reply("aabb", "2", "0", "10.0.0.6"));
  EXPECT_EQ(again.kind, kv::ScanDecision::Known);
  EXPECT_EQ(again.key, 0);
  EXPECT_EQ(again.ip, "10.0.0.6");
  EXPECT_EQ(again.record, table.devices.at(0));
  EXPECT_EQ(text(kv::fieldText(table.devices.at(0)->ip)), "10.0.0.5") << "the stored record keeps its fields";
  EXPECT_TRUE(log.contains("rescanning device <10.0.0.5>!"));

  // Details read and same address: skipped.
  table.devices.at(0)->infoState = 3;
  auto skipped = analyze(reply("AABB", "2", "0", "10.0.0.5"));
  // Same identity and same address as the first reply, but infoState 3 now marks the read as
  // ended, which turns the answer from a rescan into a skip.
  EXPECT_EQ(skipped.kind, kv::ScanDecision::Skipped);
  EXPECT_TRUE(log.contains("Skipping Device - already here <AABB,2,0>"));

  // Another index is another logger.
  auto other = analyze(reply("AABB", "2", "1", "10.0.0.5"));
  EXPECT_EQ(other.kind, kv::ScanDecision::New);
  EXPECT_EQ(other.key, 1);

  auto foreign = analyze(reply("CCDD", "2", "0", "10.0.0.8", "OTHER"));
  EXPECT_EQ(foreign.kind, kv::ScanDecision::Foreign);
  EXPECT_EQ(table.devices.size(), 2u);
  EXPECT_EQ(table.count, 2);

  auto lower = analyze(reply("CCDD", "2", "0", "10.0.0.8", "Kalmo-Vik"));
  // The marker is compared without regard to case. This reply has the MAC, device and index of the
  // foreign one above and still counts as new, so the foreign reply left nothing in the table.
  EXPECT_EQ(lower.kind, kv::ScanDecision::New);

  auto malformed = analyze("1 0 10.0.0.9 KALMO-VIK");
  // Only four fields arrive, with the marker in the netmask's place. The three rows are AABB with
  // index 0, AABB with index 1, and CCDD.
  EXPECT_EQ(malformed.kind, kv::ScanDecision::Malformed);
  EXPECT_EQ(table.devices.size(), 3u);
}

// Reply fields quoted in the log cannot drive the terminal of whoever reads the -v log.
TEST_F(AnalyzeTest, LogQuotesReplyFieldsEscaped) {
  kv::ScopedLogCapture log;
  const std::string raw = reply("AA\x1b]0;x\x07", "2", "0", "10.0.0.5\x1b[2J");
  // The same reply is analysed four times, and the record's state is changed in between so that
  // each log text is reached: new, rescanned while infoState is 0, skipped at infoState 3, and
  // finally removed.
  analyze(raw);
  analyze(raw);
  table.devices.at(0)->infoState = 3;
  analyze(raw);
  table.devices.at(0)->removed = true;
  analyze(raw);
  EXPECT_TRUE(log.contains("rescanning device <10.0.0.5\\x1b[2J>!")) << log.sink().joinedTexts();
  EXPECT_TRUE(log.contains("Skipping Device - already here <AA\\x1b]0;x\\x07,2,0>")) << log.sink().joinedTexts();
  EXPECT_TRUE(log.contains("Logger <10.0.0.5\\x1b[2J> is removed")) << log.sink().joinedTexts();
  const std::string all = log.sink().joinedTexts();
  // The whole log is searched for raw escape and bell bytes, which also covers lines that the
  // checks above don't name.
  EXPECT_EQ(all.find('\x1b'), std::string::npos);
  EXPECT_EQ(all.find('\x07'), std::string::npos);
}

TEST_F(AnalyzeTest, RemovedRecordIsRevivedUnderItsOldKey) {
  analyze(reply("AA", "2", "0", "10.0.0.1"));
  analyze(reply("BB", "2", "0", "10.0.0.2"));
  table.devices.at(0)->removed = true;  // the timer found no row for it
  kv::ScopedLogCapture log;
  auto revived = analyze(reply("AA", "2", "0", "10.0.0.3"));
  EXPECT_TRUE(log.contains("Logger <10.0.0.1> is removed"));
  ASSERT_EQ(revived.kind, kv::ScanDecision::New);
  EXPECT_EQ(revived.key, 0);
  EXPECT_EQ(table.count, 2) << "a revived record is not counted again";
  EXPECT_FALSE(table.devices.at(0)->removed);
  EXPECT_EQ(text(kv::fieldText(table.devices.at(0)->ip)), "10.0.0.3");
}

// One logger (MAC, device and index) answering from other addresses within one scan: its row
// names them all, in order of arrival, and whoever acts on the row is asked which one to use.
TEST_F(AnalyzeTest, LoggerAnsweringFromSeveralAddressesNamesThemAll) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;  // of the replies, in order
    // Stays 0 while one address answers, even repeatedly, and jumps to 2 when a second one
    // appears. With six addresses it reaches 6, though four are named.
    int count;
    std::string advice;  // with the read finished, details read, date fine
  };
  const Case cases[] = {
      {"one address", {"10.0.0.5"}, 0, ""},
      {"the same address twice", {"10.0.0.5", "10.0.0.5"}, 0, ""},
      {"two addresses", {"10.0.0.5", "10.0.0.66"}, 2, "2 addresses answer for this logger: 10.0.0.5, 10.0.0.66"},
      {"two, one again", {"10.0.0.5", "10.0.0.66", "10.0.0.5", "10.0.0.66"}, 2,
       "2 addresses answer for this logger: 10.0.0.5, 10.0.0.66"},
      {"three", {"10.0.0.5", "10.0.0.66", "10.0.0.7"}, 3,
       "3 addresses answer for this logger: 10.0.0.5, 10.0.0.66, 10.0.0.7"},
      {"more than a record keeps", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}, 6,
       "more than 4 addresses answer for this logger: 10.0.0.1, 10.0.0.2, 10.0.0.3, 10.0.0.4, ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh table the logger of the previous case would still be there, and its
    // addresses would be added to those of this case.
    table = kv::ScanTable{};
    for (const auto& a : c.addresses) analyze(reply("AABB", "2", "0", a));
    ASSERT_EQ(table.devices.size(), 1u);
    kv::DeviceRecord r = *table.devices.at(0);
    EXPECT_EQ(r.addressCount, c.count);
    EXPECT_EQ(text(kv::fieldText(r.ip)), c.addresses.front()) << "the record keeps its first answer";
    // The analysis starts no read, so the states of a finished one are set by hand. They are set
    // on a copy, and the table's record stays as it was.
    r.pingState = 2;
    r.infoState = 3;
    kv::DeviceAdvice advice = kv::adviceFor(r);
    EXPECT_EQ(advice.text, c.advice);
    EXPECT_EQ(advice.background, c.count > 1 ? (kv::Rgb{255, 165, 0}) : (kv::Rgb{255, 255, 255}));
    // What the read found follows the addresses.
    r.dateOk = false;
    EXPECT_EQ(kv::adviceFor(r).text, c.advice.empty() ? "Check Date settings!" : c.advice + "; Check Date settings!");
  }
}

TEST_F(AnalyzeTest, ActingOnALoggerWithSeveralAddressesAsksWhichOne) {
  analyze(reply("AABB", "2", "0", "10.0.0.5"));
  analyze(reply("AABB", "2", "0", "10.0.0.66"));
  analyze(reply("CCDD", "2", "0", "10.0.0.8"));
  const kv::DeviceRecord two = *table.devices.at(0), one = *table.devices.at(1);
  struct Case {
    const char* name;
    const kv::DeviceRecord* record;
    // Left empty, nothing is queued in the scripted prompts, which stands for a question nobody
    // answers. An empty chosen value means that no address is to be used.
    std::optional<kv::PromptAnswer> answer;
    std::optional<std::string> chosen;
    bool asked;
  };
  const Case cases[] = {
      {"one address: no question", &one, std::nullopt, std::string("10.0.0.8"), false},
      {"the second chosen", &two, kv::PromptAnswer::withChoice(1), std::string("10.0.0.66"), true},
      {"the first chosen", &two, kv::PromptAnswer::withChoice(0), std::string("10.0.0.5"), true},
      {"cancelled", &two, kv::PromptAnswer::cancel(), std::nullopt, true},
      {"nobody answers", &two, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv::ScriptedPrompts prompts;
    if (c.answer) prompts.queue(*c.answer);
    // The choice counts from 0 in the order of arrival, so choice 1 gives 10.0.0.66. A cancelled
    // or unanswered question must give no address instead of falling back to the first one.
    EXPECT_EQ(kv::chooseLoggerAddress(prompts, *c.record, "the firmware update"), c.chosen);
    auto questions = prompts.questions();
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    EXPECT_EQ(questions[0].caption, "Which address?");
    EXPECT_EQ(questions[0].text, "2 addresses answer for this logger: 10.0.0.5, 10.0.0.66.\n"
                                 "Which one is to be used for the firmware update?");
  }
}

}  // namespace
