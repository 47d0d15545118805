// The loggers' HTTP client: exact request bytes, response judgement, time-outs.
#include <gtest/gtest.h>

#include <string>

#include "core/base/log.h"
#include "net/device_details.h"
#include "net/http_client.h"
#include "raw_server.h"

namespace {

// Runs the HTTP client against a RawServer on loopback for whole exchanges, and hands byte strings
// straight to the response judge, the incremental reader and the status line parser for the finer
// cases. A test that goes over a socket sets the canned answer with respond() first, then makes
// the call, then compares the returned code, the recorded request or the captured log.
// fastEndpoints supplies the server's port and short time limits, so an exchange with a peer that
// holds the connection still ends quickly. The large response table is judged twice, whole and
// byte by byte, and both ways must agree.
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
  // The answer has to be set before the call: the server thread copies the canned bytes as soon as
  // it has read the request.
  server.respond("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nvar a = 1\n");
  EXPECT_EQ(kv::getHTTP("127.0.0.7", "/base_vars.js", fastEndpoints(server.port())), kv::HttpOk);
  // No waiting is needed here, because the server records a request before it sends the answer
  // that lets getHTTP return.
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
  // The expected header below spells out Content-Length: 105, so a changed query text stops here
  // with a clear number instead of failing in the long comparison.
  ASSERT_EQ(query.size(), 105u);
  // Passing a body makes this a POST. RawServer reads on until the 105 bytes announced in the
  // header have arrived, so the recorded request includes the body.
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
    // True when the peer closed the connection after the bytes, false when the exchange broke off
    // or ran out of time with the connection still open.
    bool closed;
    int code;
    int status;
    std::string body;
    const char* note;
  };
  // With status 200 the closing of the connection decides, not Content-Length: lengths of 50 and 2
  // both yield the five bytes of "hello". Without a close the code tells how far the reply got,
  // HttpNotEof after the blank line and HttpNotOpenBeforeHeaders within the header lines. The
  // binary row gives explicit lengths because its text contains a NUL: 19 header bytes plus 8 body
  // bytes make 27, and the eighth body byte is the literal's own ending NUL.
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, kv::HttpOk, 200, "hello", "length given"},
      {"HTTP/1.0 200 OK\r\n\r\nhello world", true, kv::HttpOk, 200, "hello world", "body up to the close"},
      {"HTTP/1.0 200 OK\r\n\r\n", true, kv::HttpOk, 200, "", "empty body"},
      {"HTTP/1.0 200\r\n\r\nhello", true, kv::HttpOk, 200, "hello", "no reason phrase"},
      {"HTTP/1.0 200 \r\n\r\nhello", true, kv::HttpOk, 200, "hello", "empty reason phrase"},
      {"HTTP/1.1   200    All fine here\r\n\r\nx", true, kv::HttpOk, 200, "x", "several blanks"},
      {"HTTP/1.0 200 OK\r\nBroken header line\r\nX:\r\n: y\r\n\r\nbody", true, kv::HttpOk, 200, "body",
       "header lines without colon or name"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello", true, kv::HttpOk, 200, "hello",
       "Content-Length too long"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhello", true, kv::HttpOk, 200, "hello",
       "Content-Length too short"},
      {"HTTP/1.0 200 OK\r\nContent-Length: abc\r\nContent-Length: 1\r\n\r\nhello", true, kv::HttpOk, 200, "hello",
       "Content-Length garbled and twice"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello\r\n", true, kv::HttpOk, 200, "hello\r\n",
       "reply ending in CR LF after the body"},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n", true, kv::HttpOk, 200, "", "closed after a header line"},
      {"HTTP/1.0 200 OK\r\n", true, kv::HttpOk, 200, "", "closed after the status line"},
      {"HTTP/1.0 200 OK", true, kv::HttpOk, 200, "", "closed inside the status line"},
      {"HTTP/1.0 200 OK\n\nbare line feeds", true, kv::HttpOk, 200, "bare line feeds", "LF line ends"},
      {"HTTP/1.0 200 OK\r\nX: a\rb\r\n\r\n\r\nbody", true, kv::HttpOk, 200, "\r\nbody",
       "a CR inside a header line ends nothing"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true, kv::HttpOk, 200,
       "5\r\nhello\r\n0\r\n\r\n", "chunked is not decoded (the loggers speak HTTP/1.0)"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, kv::HttpNotEof, 200, "",
       "length given but never closed"},
      {"HTTP/1.0 200 OK\r\n\r\nhello", false, kv::HttpNotEof, 200, "", "never closed"},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n", false, kv::HttpNotOpenBeforeHeaders, 200, "", "broken inside the header"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", true, kv::HttpBadStatus, 404, "", "not found"},
      {"HTTP/1.0 404", false, kv::HttpInvalidResponse, 0, "", "status line never ended"},
      {"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true, kv::HttpBadStatus, 500, "", "500"},
      {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", true, kv::HttpBadStatus, 302, "", "redirect"},
      {"HTTP/1.0 0200 OK\r\n\r\nx", true, kv::HttpOk, 200, "x", "leading zero"},
      {"HTTX/1.0 2OO OK\r\n\r\nhello", true, kv::HttpInvalidResponse, 0, "", "garbled status line"},
      {"HTTP/1.0 OK 200\r\n\r\nhello", true, kv::HttpInvalidResponse, 0, "", "no integer after the version"},
      {"HTTP/1.0 -200 OK\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "negative status"},
      {"HTTP/1.0 99999999999 OK\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "status out of range"},
      {"200 OK\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "no version"},
      {"\r\n\r\n", true, kv::HttpInvalidResponse, 0, "", "empty status line"},
      {"", true, kv::HttpInvalidResponse, 0, "", "closed without a word"},
      {"", false, kv::HttpInvalidResponse, 0, "", "silent"},
      {std::string("HTTP/1.0 200 OK\r\n\r\n\0\xff\x01 bin", 27), true, kv::HttpOk, 200,
       std::string("\0\xff\x01 bin", 8), "binary body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Starts at a value that no row expects, so a judge that forgot to write the status would be
    // noticed.
    int status = -1;
    std::string body;
    EXPECT_EQ(kv::judgeHttpResponse(c.bytes, c.closed, &status, &body), c.code);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
    // The same bytes arriving one at a time give the same verdict and body.
    kv::HttpResponseReader reader;
    int r = kv::HttpResponseReader::kMore;
    // Single bytes split every CR LF pair and the blank line across calls, so the reader must
    // carry its state from one feed to the next. The loop ends at the first verdict, since a reply
    // may be decided before its last byte.
    for (size_t i = 0; i < c.bytes.size() && r == kv::HttpResponseReader::kMore; ++i)
      r = reader.feed(std::string_view(&c.bytes[i], 1));
    // Without a verdict from the bytes, the way the stream ended decides. The two empty replies
    // never enter the loop and get their code only here.
    if (r == kv::HttpResponseReader::kMore) r = c.closed ? reader.endOfStream() : reader.interrupted();
    EXPECT_EQ(r, c.code);
    // The reader's body is compared for successful replies only; that a failure yields an empty
    // body is checked on the judge above.
    if (r == kv::HttpOk) {
      EXPECT_EQ(reader.body(), c.body);
    }
  }
}

TEST(HttpClient, StatusLineIsAWordAnIntegerAndTheRest) {
  struct Case {
    const char* line;
    const char* version;
    int status;
    bool valid;
  };
  // The integer ends at the first character that is no digit, so "200OK" gives 200. A number alone
  // does not make a line valid: "FOO 302 x" keeps its status 302 but fails on the version word.
  // Where no integer follows the version, the status stays -1.
  const Case cases[] = {
      {"HTTP/1.0 302 Found", "HTTP/1.0", 302, true},
      {"HTTP/1.1 302", "HTTP/1.1", 302, true},
      {"  HTTP/1.0\t200\tOK", "HTTP/1.0", 200, true},
      {"HTTP/1.0 200OK", "HTTP/1.0", 200, true},
      {"FOO 302 x", "FOO", 302, false},
      {"HTTP/1.0", "HTTP/1.0", -1, false},
      {"HTTP/1.0 x302", "HTTP/1.0", -1, false},
      {"", "", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    kv::HttpStatusLine s = kv::parseStatusLine(c.line);
    EXPECT_EQ(s.version, c.version);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.valid(), c.valid);
  }
}

TEST(HttpClient, BodyOverTheLimitFails) {
  kv::HttpResponseReader reader(16);
  // The body has 19 characters against a limit of 16. The 19 header bytes in the same piece do not
  // count towards the limit, as the next test shows by filling it completely after a header.
  EXPECT_EQ(reader.feed("HTTP/1.0 200 OK\r\n\r\n0123456789abcdefXYZ"), kv::HttpNotEof);
}

// A body that comes in many small pieces up to the limit never holds more memory than the limit
// (doubling the buffer would hold up to twice as much).
TEST(HttpClient, BodyUpToTheLimitHoldsNoMoreThanTheLimit) {
  const size_t limit = 100000;
  kv::HttpResponseReader reader(limit);
  ASSERT_EQ(reader.feed("HTTP/1.0 200 OK\r\n\r\n"), kv::HttpResponseReader::kMore);
  const std::string piece(1000, 'x');
  // A hundred pieces of 1000 bytes bring the body to exactly 100000. The last one must still
  // return kMore, so the limit itself is allowed.
  for (size_t n = 0; n < limit; n += piece.size()) ASSERT_EQ(reader.feed(piece), kv::HttpResponseReader::kMore);
  EXPECT_EQ(reader.body().size(), limit);
  EXPECT_LE(reader.body().capacity(), limit);
  // One byte past the limit turns the verdict, which pins the boundary from the other side.
  EXPECT_EQ(reader.feed("y"), kv::HttpNotEof);
}

TEST(HttpClient, GetHttpCodesAndMessages) {
  kvtest::RawServer server("127.0.0.8");
  ASSERT_TRUE(server.ok());
  const uint16_t port = server.port();
  struct Case {
    std::string response;
    kvtest::RawServer::Mode mode;
    int code;
    // A null log means that the row makes no demand on the log.
    const char* log;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\nok", kvtest::RawServer::Answer, kv::HttpOk, nullptr},
      {"HTTP/1.0 403 Forbidden\r\n\r\n", kvtest::RawServer::Answer, kv::HttpBadStatus,
       "getHTTP<127.0.0.8>: Response returned with status code(403)"},
      {"garbage\r\n\r\n", kvtest::RawServer::Answer, kv::HttpInvalidResponse, "getHTTP<127.0.0.8>: Invalid Response"},
      {"HTTP/1.0 200\r\nContent-Length: 9\r\nno colon here\r\n\r\nabc", kvtest::RawServer::Answer, kv::HttpOk,
       nullptr},
      {"", kvtest::RawServer::Silent, kv::HttpInvalidResponse, "getHTTP<127.0.0.8>: Invalid Response"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", kvtest::RawServer::AnswerNoClose, kv::HttpNotEof,
       "getHTTP<127.0.0.8>: error != eof"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    // One server handles all the rows in turn. In the two modes that hold the connection it goes
    // back to accepting only after the client has closed its end.
    server.respond(c.response, c.mode);
    // A new capture for each row keeps a message of an earlier row from satisfying this one.
    kv::ScopedLogCapture log;
    // The silent row and the one that never closes wait out the whole exchange limit, hence 600 ms
    // instead of the default 2000.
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
    // The system picks a free port for the probe. Its destructor closes the listening socket at
    // the end of the block, so the number is known but nobody listens on it any more.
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
  // This time a server does listen on the port, so HttpNoConnection comes from the refused text
  // and not from a failed connect.
  EXPECT_EQ(kv::getHTTP("127.0.0.9\r\nX-Evil: 1", "/base_vars.js", fastEndpoints(server.port())),
            kv::HttpNoConnection);
  EXPECT_EQ(kv::getHTTP("127.0.0.9", "/a b HTTP/1.1\r\nX: y", fastEndpoints(server.port())), kv::HttpNoConnection);
  // RawServer also records a connection that closes without sending a byte, so an empty list
  // speaks for no connection at all.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(kv::isSafeHostText(""));
  EXPECT_FALSE(kv::isSafeHostText("-x"));
  EXPECT_TRUE(kv::isSafeHostText("logger-1.local"));
}

}  // namespace
