// The loggers' HTTP client: exact request bytes, response judgement, time-outs.
#include <gtest/gtest.h>

#include <string>

#include "core/base/log.h"
#include "net/device_details.h"
#include "net/http_client.h"
#include "raw_server.h"

namespace {

kv::Endpoints fastEndpoints(uint16_t port, int exchangeMs = 2000) {
  kv::Endpoints e;
  e.httpPort = port;
  e.connectTimeoutMs = 1000;
  e.exchangeTimeoutMs = exchangeMs;
  return e;
}

TEST(HttpClient, GetRequestIsSentByteForByte) {
  kvtest::RawServer server("127.0.0.7");
  ASSERT_TRUE(server.ok());
  server.respond("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nvar a = 1\n");
  EXPECT_EQ(kv::getHTTP("127.0.0.7", "/base_vars.js", fastEndpoints(server.port())), kv::HttpOk);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "GET /base_vars.js HTTP/1.0\r\nHost: 127.0.0.7\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST(HttpClient, GetjpPostIsSentByteForByte) {
  kvtest::RawServer server("127.0.0.7");
  ASSERT_TRUE(server.ok());
  server.respond("HTTP/1.0 200 OK\r\n\r\n{}");
  std::string query = kv::kGetjpQuery;
  ASSERT_EQ(query.size(), 105u);
  kv::HttpExchange x = kv::httpExchange("127.0.0.7", server.port(), "/getjp", &query, fastEndpoints(server.port()));
  EXPECT_EQ(x.code, kv::HttpOk);
  EXPECT_EQ(x.body, "{}");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "POST /getjp HTTP/1.0\r\nHost: 127.0.0.7\r\nAccept: */*\r\nContent-Length: 105\r\nConnection: close\r\n\r\n"
            "{\"706\":null,\"800\":{\"100\":null,\"101\":null,\"104\":null,\"147\":null},"
            "\"801\":{\"100\":null,\"101\":null,\"102\":null}}");
}

TEST(HttpClient, ResponsesAreJudgedAsTheLoggerClientDoes) {
  struct Case {
    std::string bytes;
    bool closed;
    int code;
    int status;
    std::string body;
    const char* note;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, kv::HttpOk, 200, "hello", "length given"},
      {"HTTP/1.0 200 OK\r\n\r\nhello world", true, kv::HttpOk, 200, "hello world", "body up to the close"},
      {"HTTP/1.0 200 OK\r\n\r\n", true, kv::HttpOk, 200, "", "empty body"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, kv::HttpOk, 200,
       "hello", "chunked"},
      {"HTTP/1.0 200 OK\r\n\r\nhello", false, kv::HttpNotEof, 200, "", "never closed"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello", true, kv::HttpNotEof, 200, "", "cut short"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", true, kv::HttpBadStatus, 404, "", "not found"},
      {"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true, kv::HttpBadStatus, 500, "", "500"},
      {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", true, kv::HttpBadStatus, 302, "", "redirect"},
      {"HTTX/1.0 2OO OK\r\n\r\nhello", true, kv::HttpInvalidResponse, 0, "", "garbled status line"},
      {"200 OK\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "no version"},
      {"", true, kv::HttpInvalidResponse, 0, "", "closed without a word"},
      {"", false, kv::HttpInvalidResponse, 0, "", "silent"},
      {"HTTP/1.0 200 OK", true, kv::HttpInvalidResponse, 0, "", "status line cut"},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n", true, kv::HttpNotOpenBeforeHeaders, 0, "", "closed inside the header"},
      {"HTTP/1.0 200 OK\r\nBroken header line\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "bad header"},
      {std::string("HTTP/1.0 200 OK\r\n\r\n\0\xff\x01 bin", 27), true, kv::HttpOk, 200,
       std::string("\0\xff\x01 bin", 8), "binary body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    int status = -1;
    std::string body;
    EXPECT_EQ(kv::judgeHttpResponse(c.bytes, c.closed, &status, &body), c.code);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
    // The same bytes arriving one at a time give the same verdict.
    kv::HttpResponseReader reader;
    int r = kv::HttpResponseReader::kMore;
    for (size_t i = 0; i < c.bytes.size() && r == kv::HttpResponseReader::kMore; ++i)
      r = reader.feed(std::string_view(&c.bytes[i], 1));
    if (r == kv::HttpResponseReader::kMore) r = c.closed ? reader.endOfStream() : reader.interrupted();
    EXPECT_EQ(r, c.code);
  }
}

TEST(HttpClient, BodyOverTheLimitFails) {
  kv::HttpResponseReader reader(16);
  EXPECT_EQ(reader.feed("HTTP/1.0 200 OK\r\n\r\n0123456789abcdefXYZ"), kv::HttpNotEof);
}

TEST(HttpClient, GetHttpCodesAndMessages) {
  kvtest::RawServer server("127.0.0.8");
  ASSERT_TRUE(server.ok());
  const uint16_t port = server.port();
  struct Case {
    std::string response;
    kvtest::RawServer::Mode mode;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\nok", kvtest::RawServer::Answer, kv::HttpOk, nullptr},
      {"HTTP/1.0 403 Forbidden\r\n\r\n", kvtest::RawServer::Answer, kv::HttpBadStatus,
       "getHTTP<127.0.0.8>: Response returned with status code(403)"},
      {"garbage\r\n\r\n", kvtest::RawServer::Answer, kv::HttpInvalidResponse, "getHTTP<127.0.0.8>: Invalid Response"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc", kvtest::RawServer::Answer, kv::HttpNotEof,
       "getHTTP<127.0.0.8>: error != eof"},
      {"", kvtest::RawServer::Silent, kv::HttpInvalidResponse, "getHTTP<127.0.0.8>: Invalid Response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    server.respond(c.response, c.mode);
    kv::ScopedLogCapture log;
    EXPECT_EQ(kv::getHTTP("127.0.0.8", "/base_vars.js", fastEndpoints(port, 600)), c.code);
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << log.sink().joinedTexts();
    }
  }
}

TEST(HttpClient, NoConnectionAndRefusedTargets) {
  // A port nobody listens on: refused at once.
  uint16_t unused;
  {
    kvtest::RawServer probe("127.0.0.9");
    ASSERT_TRUE(probe.ok());
    unused = probe.port();
  }
  kv::ScopedLogCapture log;
  EXPECT_EQ(kv::getHTTP("127.0.0.9", "/base_vars.js", fastEndpoints(unused)), kv::HttpNoConnection);
  EXPECT_TRUE(log.contains("getHTTP<127.0.0.9>: Socket open Error"));
  // Host and path texts that could change the request are never sent.
  kvtest::RawServer server("127.0.0.9");
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(kv::getHTTP("127.0.0.9\r\nX-Evil: 1", "/base_vars.js", fastEndpoints(server.port())),
            kv::HttpNoConnection);
  EXPECT_EQ(kv::getHTTP("127.0.0.9", "/a b HTTP/1.1\r\nX: y", fastEndpoints(server.port())), kv::HttpNoConnection);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(kv::isSafeHostText(""));
  EXPECT_FALSE(kv::isSafeHostText("-x"));
  EXPECT_TRUE(kv::isSafeHostText("logger-1.local"));
}

}  // namespace
