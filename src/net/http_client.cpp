/*
 * Sends one HTTP/1.0 request over a fresh connection and judges the answer with an incremental
 * reader. The reader moves from status line to header to body as bytes arrive in pieces of any
 * size, and its first verdict is final. The exchange drives it from asynchronous connect, write
 * and read handlers on a private io_context run by the calling thread, with one timer that closes
 * the socket when time is up. Whoever feeds the reader must also tell it how the stream ended,
 * because a clean close and a broken connection give different codes.
 */
#include "net/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>

#include "core/base/log.h"

namespace kv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kStatusLineLimit = 8 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Reads version, blanks, then a number: "HTTP/1.0 200 OK" gives "HTTP/1.0" and 200. Parsing stops
// at the first non-digit, so the reason text is ignored. A missing or negative number gives status
// -1, and so does a tenth digit, which keeps the value within a 32-bit long.
HttpStatusLine parseStatusLine(std::string_view line) {
  HttpStatusLine out;
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && !isBlank(line[i])) ++i;
  out.version = std::string(line.substr(start, i - start));
  while (i < line.size() && isBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long value = 0;
  size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    if (digits == 9) return HttpStatusLine{out.version, -1};  // no status has that many digits
    value = value * 10 + (line[i] - '0');
  }
  if (digits == 0 || negative) return HttpStatusLine{out.version, -1};
  out.status = static_cast<int>(value);
  return out;
}

// Anything but kMore is final: the stage becomes Done, feed takes no more bytes, and endOfStream
// and interrupted return the code already set.
int HttpResponseReader::decide(int code) {
  result_ = code;
  if (code != kMore) stage_ = Stage::Done;
  return result_;
}

int HttpResponseReader::status() const { return statusLine_.valid() ? statusLine_.status : 0; }

// Sets the Header stage before judging, because decide must be able to replace it with Done. Any
// status other than 200 ends the reading here, so the header and body of such an answer are not
// looked at.
void HttpResponseReader::finishStatusLine() {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  statusLine_ = parseStatusLine(line_);
  line_.clear();
  line_.shrink_to_fit();
  stage_ = Stage::Header;
  if (!statusLine_.valid()) decide(HttpInvalidResponse);
  else if (statusLine_.status != 200) decide(HttpBadStatus);
}

int HttpResponseReader::feed(std::string_view bytes) {
  size_t i = 0;
  while (result_ == kMore && i < bytes.size()) {
    if (stage_ == Stage::StatusLine) {
      size_t lf = bytes.find('\n', i);
      size_t end = lf == std::string_view::npos ? bytes.size() : lf;
      // The limit counts what earlier pieces left in line_ plus this piece, and is checked before
      // appending, so a peer that sends no line end cannot make the buffer grow further.
      if (line_.size() + (end - i) > kStatusLineLimit) return decide(HttpInvalidResponse);
      line_.append(bytes.data() + i, end - i);
      i = end;
      if (lf == std::string_view::npos) break;
      ++i;
      finishStatusLine();
    } else if (stage_ == Stage::Header) {
      // Header lines are not stored, only measured. For a closing CR LF the CR makes the count 1
      // with headerLineCr_ set, and the LF then starts the body, even when the two arrive in
      // separate pieces.
      char c = bytes[i++];
      if (c == '\n') {
        // An empty line (or one holding a lone CR) ends the header.
        if (headerLineBytes_ == 0 || (headerLineBytes_ == 1 && headerLineCr_)) stage_ = Stage::Body;
        headerLineBytes_ = 0;
        headerLineCr_ = false;
      } else {
        ++headerLineBytes_;
        headerLineCr_ = c == '\r';
      }
    } else if (stage_ == Stage::Body) {
      size_t n = bytes.size() - i;
      // A body of exactly bodyLimit_ bytes is accepted; one byte more ends the reading without
      // being stored.
      if (body_.size() + n > bodyLimit_) return decide(HttpNotEof);
      // Grow by doubling, but never past the limit: a long body holds no more than the limit.
      // (A fresh string takes the size asked for; reserve on the old one may double it anyway.)
      if (body_.size() + n > body_.capacity()) {
        std::string grown;
        // With 40000 bytes held in a capacity of 40000 and 16384 arriving, this asks for 80000, or
        // for bodyLimit_ if that is smaller.
        grown.reserve(std::min(bodyLimit_, std::max(body_.size() + n, 2 * body_.capacity())));
        grown.append(body_);
        body_.swap(grown);
      }
      body_.append(bytes.data() + i, n);
      i = bytes.size();
    } else {
      break;
    }
  }
  return result_;
}

// To be called when the peer has closed cleanly. A status line without a line end is still judged,
// so a lone "HTTP/1.0 200" counts as success with an empty body.
int HttpResponseReader::endOfStream() {
  if (result_ != kMore) return result_;
  if (stage_ == Stage::StatusLine) {
    if (line_.empty()) return decide(HttpInvalidResponse);  // closed without a word
    finishStatusLine();
    if (result_ != kMore) return result_;
  }
  // The end of the stream ends the header as well as the body.
  return decide(HttpOk);
}

// The counterpart of endOfStream for a time-out or transport error: the code tells how far the
// answer had come, and a partly received body is not a success.
int HttpResponseReader::interrupted() {
  if (result_ != kMore) return result_;
  switch (stage_) {
    case Stage::StatusLine: return decide(HttpInvalidResponse);
    case Stage::Header: return decide(HttpNotOpenBeforeHeaders);
    default: return decide(HttpNotEof);
  }
}

int judgeHttpResponse(std::string_view bytes, bool closed, int* status, std::string* body) {
  HttpResponseReader reader;
  int r = reader.feed(bytes);
  if (r == HttpResponseReader::kMore) r = closed ? reader.endOfStream() : reader.interrupted();
  if (status) *status = reader.status();
  if (body) *body = r == HttpOk ? reader.takeBody() : std::string();
  return r;
}

// The host goes into the Host line as it stands, so blanks, line ends and colons are refused; IPv6
// literals therefore do not pass.
bool isSafeHostText(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return host.front() != '-';
}

namespace {

// A blank would end the path early in the request line, and a line end would start a header line
// of its own.
bool isSafePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// A null jsonBody makes a GET; an empty one makes a POST with length 0. HTTP/1.0 with "Connection:
// close" makes the server's close mark the end of the body, which the reader depends on because it
// ignores Content-Length.
std::string requestText(const std::string& host, const std::string& path, const std::string* jsonBody) {
  std::string r = (jsonBody ? "POST " : "GET ") + path + " HTTP/1.0\r\n";
  r += "Host: " + host + "\r\n";
  r += "Accept: */*\r\n";
  if (jsonBody) r += "Content-Length: " + std::to_string(jsonBody->size()) + "\r\n";
  r += "Connection: close\r\n\r\n";
  if (jsonBody) r += *jsonBody;
  return r;
}

}  // namespace

HttpExchange httpExchange(const std::string& host, uint16_t port, const std::string& path,
                          const std::string* jsonBody, const Endpoints& timeouts, size_t bodyLimit) {
  HttpExchange out;
  if (!isSafeHostText(host) || !isSafePath(path)) {
    out.error = "refused host or path";
    return out;
  }
  try {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    auto flags = tcp::resolver::numeric_service;
    // A dotted address is converted without a name lookup.
    if (isDottedIPv4(host)) flags |= tcp::resolver::numeric_host;
    auto endpoints = resolver.resolve(tcp::v4(), host, std::to_string(port), flags, ec);
    if (ec || endpoints.empty()) {
      out.error = ec ? ec.message() : "no address";
      return out;
    }
    const std::string request = requestText(host, path, jsonBody);

    // The clock starts after the blocking resolve, so both time-outs cover connecting, sending and
    // reading but not the name lookup. Connecting gets the shorter of the two.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeouts.exchangeTimeoutMs);
    const auto connectDeadline = std::min(deadline, start + std::chrono::milliseconds(timeouts.connectTimeoutMs));

    tcp::socket socket(ioc);
    asio::steady_timer timer(ioc);
    bool timedOut = false;
    bool connected = false;
    // Setting a new expiry cancels the wait before it, whose handler then returns on its error. On
    // a real expiry, closing the socket makes the pending operation fail, and that operation's
    // handler records the result, using timedOut to word the error.
    auto arm = [&](std::chrono::steady_clock::time_point when) {
      timer.expires_at(when);
      timer.async_wait([&](boost::system::error_code e) {
        if (e) return;  // re-armed or finished
        timedOut = true;
        boost::system::error_code ignored;
        socket.close(ignored);
      });
    };

    HttpResponseReader reader(bodyLimit);
    std::array<char, 16 * 1024> buffer;
    std::function<void()> readMore = [&]() {
      socket.async_read_some(asio::buffer(buffer), [&](boost::system::error_code e, size_t n) {
        // Received bytes are judged before the error. A verdict such as a 404 status line ends the
        // exchange at once, without waiting for the peer to close.
        int r = n ? reader.feed(std::string_view(buffer.data(), n)) : HttpResponseReader::kMore;
        if (r == HttpResponseReader::kMore) {
          if (e == asio::error::eof) r = reader.endOfStream();
          else if (e) {
            out.error = timedOut ? "no complete answer in time" : e.message();
            r = reader.interrupted();
          }
        }
        if (r == HttpResponseReader::kMore) return readMore();
        out.code = r;
        // Each way out of the handlers cancels the timer; a wait left pending would keep ioc.run()
        // going until the deadline.
        timer.cancel();
      });
    };

    arm(connectDeadline);
    asio::async_connect(socket, endpoints, [&](boost::system::error_code e, const tcp::endpoint&) {
      if (e) {
        out.error = timedOut ? "connection timed out" : e.message();
        out.code = HttpNoConnection;
        timer.cancel();
        return;
      }
      connected = true;
      arm(deadline);
      asio::async_write(socket, asio::buffer(request), [&](boost::system::error_code we, size_t) {
        if (we) {
          out.error = timedOut ? "sending timed out" : we.message();
          out.code = HttpNotOpenBeforeSend;
          timer.cancel();
          return;
        }
        readMore();
      });
    });
    // Returns once no handler is pending, so the handlers may refer to the locals above, among
    // them the request text and the buffer.
    ioc.run();
    (void)connected;
    out.status = reader.status();
    if (out.code == HttpOk) out.body = reader.takeBody();
    boost::system::error_code ignored;
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  } catch (const std::exception& e) {
    out.error = e.what();
    // An exception must not pass as success, but a failure code already recorded is kept.
    if (out.code == HttpOk) out.code = HttpNoConnection;
  }
  return out;
}

// Drops the body and returns the result code alone, logging one message per kind of failure and
// the transport's own text at debug level.
int getHTTP(const std::string& host, const std::string& path, const Endpoints& endpoints) {
  HttpExchange x = httpExchange(host, endpoints.httpPort, path, nullptr, endpoints);
  switch (x.code) {
    case HttpOk: break;
    case HttpNoConnection: KV_LOG_MSG("getHTTP<%s>: Socket open Error", host.c_str()); break;
    case HttpNotOpenBeforeSend:
    case HttpNotOpenBeforeHeaders: KV_LOG_MSG("getHTTP<%s>: Socket not open", host.c_str()); break;
    case HttpInvalidResponse: KV_LOG_MSG("getHTTP<%s>: Invalid Response", host.c_str()); break;
    case HttpBadStatus: KV_LOG_MSG("getHTTP<%s>: Response returned with status code(%d)", host.c_str(), x.status); break;
    default: KV_LOG_MSG("getHTTP<%s>: error != eof", host.c_str()); break;
  }
  if (x.code != HttpOk && !x.error.empty()) KV_LOG(LogDebug, "getHTTP<%s>: %s", host.c_str(), x.error.c_str());
  return x.code;
}

int getHTTP(const std::string& host, const std::string& path) { return getHTTP(host, path, networkEndpoints()); }

}  // namespace kv
