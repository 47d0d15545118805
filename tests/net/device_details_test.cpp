// Device details: the /base_vars.js word handler, the /getjp extraction, storing into a record.
#include <gtest/gtest.h>

#include <string>

#include "core/model/calendar.h"
#include "core/base/log.h"
#include "net/device_details.h"
#include "net/device_scan.h"
#include "net/http_client.h"
#include "raw_server.h"

namespace {

// Tests two ways of reading a logger's details and how the results reach a DeviceRecord. The word
// handler takes a body word by word and recognises an assignment from the order of the words,
// while extractGetjpInfo searches one joined text. The network tests run the real readers against
// a raw server on a loopback address of their own and check the return value, the states in the
// record and the log. Reads begun with startDetailRead run on their own, so a test must wait for
// them before it looks at the record.
std::string text(std::string_view v) { return std::string(v); }

// Hands over every word including the first, unlike getBasevarsInfos, which skips one. Bodies here
// may therefore begin with a key.
kv::BaseVarsWordHandler feed(const std::string& body) {
  kv::BaseVarsWordHandler h;
  for (auto w : kv::bodyWords(body)) h.word(w);
  return h;
}

TEST(BaseVarsWords, ReadsTheSixAssignments) {
  auto h = feed(
      "var Serialnr = 1700001\n"
      "var KVTyp = \"Mini\"\n"
      "var Firmware = \"3.4 Build 58\"\n"
      "var FirmwareDate = \"26.06.17\"\n"
      "var KVDatum = \"13.12.25\"\n"
      "var AnzahlWR = 3\n"
      "WRInfo[0] = new Array(\"WR\",\"1\",5000)\n");
  EXPECT_EQ(h.serial, "1700001");
  EXPECT_EQ(h.loggerType, "KVMini");
  EXPECT_EQ(h.firmware, "3.4-58");
  EXPECT_EQ(h.firmwareDate, "26.06.17");
  EXPECT_TRUE(h.haveLoggerDate);
  EXPECT_EQ(h.loggerDate, "13.12.25");
  EXPECT_EQ(h.inverterCountText, "3");
}

TEST(BaseVarsWords, WordLevelQuirks) {
  struct Case {
    std::string body;
    const char* serial;
    const char* firmware;
    const char* note;
  };
  // In the first case the words are "V2.1, anything and 77"; with their quotes. They become V2.1,
  // - and 77", since only the semicolon is cut from the last. In the second case x loses its only
  // character, which leaves an empty text instead of the untouched "---". In the last case
  // Firmware is stored as the serial and still acts as a key for the words after it.
  const Case cases[] = {
      // The three firmware words: first cut at its first character, second replaced by "-",
      // third without its last character.
      {"Firmware = \"V2.1 anything 77\";", "---", "V2.1-77\"", "three words, quote and semicolon"},
      {"Firmware = x", "---", "", "only one word follows"},
      {"Serialnr = 123; Firmware", "123;", "---", "value word taken whole"},
      {"Serialnr == 5", "---", "---", "'==' is not '='"},
      {"Serialnr x = 5", "---", "---", "a word between key and '=' breaks the assignment"},
      {"Serialnr=5", "---", "---", "no blanks around '=': not seen"},
      {"serialnr = 5", "---", "---", "keys are case-sensitive"},
      {"Serialnr = Firmware = \"1 2 3\"", "Firmware", "1-3", "a value word that is a key starts again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto h = feed(c.body);
    EXPECT_EQ(h.serial, c.serial);
    EXPECT_EQ(h.firmware, c.firmware);
  }
  EXPECT_FALSE(feed("var AnzahlWR = 2").haveLoggerDate);
}

TEST(BaseVarsWords, LoggerClockCheckAndStoring) {
  // Fixed, so the result does not depend on the day of the run, and at noon, so each date lies
  // half a day from the limit. A logger date counts from midnight: 13.06.25 is 60 hours back and
  // passes, 12.06.25 is 84 hours back and exceeds the 72 allowed.
  const std::time_t now = kv::makeStamp(2025, 6, 15, 12, 0, 0);
  struct Case {
    const char* date;
    bool ok;
  };
  const Case cases[] = {
      {"13.06.25", true},    // the day before yesterday
      {"12.06.25", false},   // three days and twelve hours
      {"11.06.25", false},   // four days
      {"18.06.25", true},    // ahead by two days and twelve hours
      {"19.06.25", false},   // ahead by more than three days
      {"garbage", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    kv::ScopedLogCapture log;
    auto h = feed(std::string("x KVDatum = \"") + c.date + "\" AnzahlWR = \" 4 \"");
    kv::DeviceRecord r = kv::makeDeviceRecord();
    kv::storeBaseVarsInfo(r, h, now);
    EXPECT_EQ(r.dateOk, c.ok);
    EXPECT_EQ(log.contains("Logger Time is off more than 3 days!"), !c.ok);
    // Holds for the unreadable date too: storing marks the record changed whatever the clock check
    // says.
    EXPECT_TRUE(r.changed);
  }
  // Without a logger date the clock counts as right; the count text is trimmed.
  kv::DeviceRecord r = kv::makeDeviceRecord();
  // Preset to false, so that a true afterwards can only come from the storing.
  r.dateOk = false;
  kv::storeBaseVarsInfo(r, feed("x AnzahlWR = 12 Serialnr = 123456789012345678"), now);
  EXPECT_TRUE(r.dateOk);
  EXPECT_EQ(r.inverterCount, 12);
  EXPECT_EQ(text(kv::fieldText(r.serial)), "123456789012345") << "cut to 15 characters";
  EXPECT_EQ(text(kv::fieldText(r.firmware)), "---");
}

TEST(Getjp, ExtractsFromTheJoinedWords) {
  struct Case {
    std::string t;
    kv::GetjpInfo expected;
    const char* note;
  };
  // Key 100 stands in both groups: the type 17 is taken from group 800, the date from key 102 of
  // group 801. A type has no quotes to end it, so it runs to the comma and takes a brace along, as
  // in 5}. An expected value of {} means that the fields keep their defaults.
  const Case cases[] = {
      {"{\"706\":\"1700002\",\"800\":{\"100\":17,\"101\":\"4.1.2\",\"104\":\"1\",\"147\":null},"
       "\"801\":{\"100\":0,\"101\":1,\"102\":\"11.05.23\"}} ",
       {"1700002", "17", "1", "4.1.2", "11.05.23"},
       "compact answer"},
      {"{\"706\": \"1\"} ", {}, "blank after the colon: not found"},
      {"{\"800\":{\"100\":5},\"9\":1} ", {"---", "5}", "---", "---", "---"}, "type runs to the next comma"},
      {"{\"800\":{\"100\":5} ", {}, "no comma after the type"},
      {"{\"706\":\"123", {}, "unterminated value"},
      {"", {}, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    kv::GetjpInfo g = kv::extractGetjpInfo(c.t);
    EXPECT_EQ(g.serial, c.expected.serial);
    EXPECT_EQ(g.loggerType, c.expected.loggerType);
    EXPECT_EQ(g.unused104, c.expected.unused104);
    EXPECT_EQ(g.firmware, c.expected.firmware);
    EXPECT_EQ(g.firmwareDate, c.expected.firmwareDate);
  }
}

// One second for connecting and for the exchange keeps the cases short in which the server leaves
// the connection open.
kv::Endpoints endpointsFor(uint16_t port) {
  kv::Endpoints e;
  e.httpPort = port;
  e.connectTimeoutMs = 1000;
  e.exchangeTimeoutMs = 1000;
  return e;
}

TEST(DeviceDetails, BaseVarsReadSkipsTheFirstWordAndFillsTheRecord) {
  kvtest::RawServer server("127.0.0.11");
  ASSERT_TRUE(server.ok());
  // A body that starts with a key loses it: the first word is not looked at.
  server.respond("HTTP/1.0 200 OK\r\n\r\nSerialnr = 1 KVTyp = \"Maxi\" Firmware = \"3.9 Build 12\" AnzahlWR = 4");
  kv::DeviceRecord r = kv::makeDeviceRecord();
  // The reader takes the address from the record and the port from the endpoints, so both must
  // name this server.
  kv::setField(r.ip, "127.0.0.11");
  EXPECT_EQ(kv::getBasevarsInfos(r, endpointsFor(server.port())), 0);
  EXPECT_EQ(text(kv::fieldText(r.serial)), "---");
  EXPECT_EQ(text(kv::fieldText(r.loggerType)), "KVMaxi");
  EXPECT_EQ(text(kv::fieldText(r.firmware)), "3.9-12");
  EXPECT_EQ(r.inverterCount, 4);
  EXPECT_TRUE(r.changed);
}

TEST(DeviceDetails, FailedReadsMarkTheRecordAndLog) {
  kvtest::RawServer server("127.0.0.12");
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* response;
    bool post;
    const char* log;
    kvtest::RawServer::Mode mode = kvtest::RawServer::Answer;
  };
  // The post flag picks the reader, and each reader logs under its own name. In the second case
  // all five bytes announced by Content-Length arrive and the read still fails: its end is the
  // server closing the connection, not the length.
  const Case cases[] = {
      {"HTTX 200\r\n\r\n", false, "readKVDetailedInfo<127.0.0.12>: Invalid Response"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nshort", false, "readKVDetailedInfo<127.0.0.12>: error != eof",
       kvtest::RawServer::AnswerNoClose},
      {"HTTP/1.0 404 Not Found\r\n\r\n", true, "getFWV3Infos<127.0.0.12>: Response returned with status code(404)"},
      {"HTTX 200\r\n\r\n", true, "getFWV3Infos<127.0.0.12>: Invalid Response"},
      {"HTTP/1.0 200\r\n\r\n{}", true, "getFWV3Infos<127.0.0.12>: error != eof", kvtest::RawServer::AnswerNoClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    server.respond(c.response, c.mode);
    kv::DeviceRecord r = kv::makeDeviceRecord();
    kv::setField(r.ip, "127.0.0.12");
    // Set to another value than the 2 expected below, to show that the failed read itself changes
    // it.
    r.infoState = 1;
    kv::ScopedLogCapture log;
    int result = c.post ? kv::getFWV3Infos(r, endpointsFor(server.port()))
                        : kv::getBasevarsInfos(r, endpointsFor(server.port()));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(r.infoState, 2);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(log.contains(c.log)) << log.sink().joinedTexts();
    EXPECT_EQ(text(kv::fieldText(r.serial)), "---");
  }
  // A 404 of /base_vars.js is not logged: newer loggers always answer so.
  server.respond("HTTP/1.0 404 Not Found\r\n\r\n");
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.ip, "127.0.0.12");
  kv::ScopedLogCapture log;
  // The result is the same -1 as for other failures; only the log tells them apart.
  EXPECT_EQ(kv::getBasevarsInfos(r, endpointsFor(server.port())), -1);
  EXPECT_FALSE(log.contains("readKVDetailedInfo"));
}

TEST(DeviceDetails, ReadRefusedDuringFirmwareUpdateGivesBackItsCount) {
  // Shared, because the read goes on after startDetailRead has returned and needs the record until
  // it ends.
  auto r = std::make_shared<kv::DeviceRecord>(kv::makeDeviceRecord());
  kv::setField(r->ip, "127.0.0.13");
  r->firmwareState = 3;
  kv::ScopedLogCapture log;
  // The count is compared with its earlier value. A refused read that kept its count would make
  // later calls of waitForDetailReads run into their time limit.
  const int before = kv::detailReadsRunning();
  kv::startDetailRead(r, endpointsFor(1));
  ASSERT_TRUE(kv::waitForDetailReads(5000));
  EXPECT_EQ(kv::detailReadsRunning(), before);
  EXPECT_TRUE(log.contains("ERROR: READINFO TRIGGERED DURING FW-UPDATE!!!"));
  EXPECT_EQ(r->infoState, 2);
  EXPECT_EQ(r->pingState, 0);
}

TEST(DeviceDetails, AddressThatIsNoIPv4IsNeitherPingedNorAsked) {
  auto r = std::make_shared<kv::DeviceRecord>(kv::makeDeviceRecord());
  kv::setField(r->ip, "evil.example");
  kv::ScopedLogCapture log;
  kv::startDetailRead(r, endpointsFor(1));
  // The states below are set by the read, so they may be looked at only once it has ended.
  ASSERT_TRUE(kv::waitForDetailReads(5000));
  EXPECT_TRUE(log.contains("readKVDetailedInfo<evil.example>: not an IPv4 address, not contacted"));
  EXPECT_FALSE(log.contains("sendping"));
  // The read ends with different states from the refused one above (3 and 2 instead of 2 and 0),
  // although no details were stored.
  EXPECT_EQ(r->infoState, 3);
  EXPECT_EQ(r->pingState, 2);
  EXPECT_EQ(text(kv::fieldText(r->serial)), "---");
}

}  // namespace
