// The only translation unit of the client that includes Beast (it is slow to compile).
#include "net/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <functional>

#include "core/base/log.h"

namespace kv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpResponseReader::Impl {
  http::response_parser<http::string_body> parser;
  std::string pending;       // bytes the parser has not consumed yet
  bool statusLineSeen = false;
  std::string body;
};

HttpResponseReader::HttpResponseReader(size_t bodyLimit) : impl_(std::make_unique<Impl>()) {
  impl_->parser.header_limit(64 * 1024);
  impl_->parser.body_limit(bodyLimit);
  impl_->parser.eager(true);
}

HttpResponseReader::~HttpResponseReader() = default;

int HttpResponseReader::status() const {
  return impl_->parser.is_header_done() ? static_cast<int>(impl_->parser.get().result_int()) : 0;
}

const std::string& HttpResponseReader::body() const { return impl_->body; }
std::string HttpResponseReader::takeBody() { return std::move(impl_->body); }

int HttpResponseReader::feed(std::string_view bytes) {
  if (result_ != kMore) return result_;
  Impl& m = *impl_;
  m.pending.append(bytes.data(), bytes.size());
  if (!m.statusLineSeen && m.pending.find("\r\n") != std::string::npos) m.statusLineSeen = true;
  for (;;) {
    beast::error_code ec;
    size_t used = m.parser.put(asio::buffer(m.pending.data(), m.pending.size()), ec);
    m.pending.erase(0, used);
    if (ec == http::error::need_more) break;
    if (ec) {
      result_ = m.parser.is_header_done() ? HttpNotEof : HttpInvalidResponse;
      return result_;
    }
    if (m.parser.is_header_done() && m.parser.get().result_int() != 200) {
      result_ = HttpBadStatus;
      return result_;
    }
    if (m.parser.is_done()) {
      m.body = std::move(m.parser.get().body());
      result_ = HttpOk;
      return result_;
    }
    if (used == 0) break;
  }
  return result_;
}

int HttpResponseReader::endOfStream() {
  if (result_ != kMore) return result_;
  Impl& m = *impl_;
  if (!m.parser.is_header_done()) {
    result_ = m.statusLineSeen ? HttpNotOpenBeforeHeaders : HttpInvalidResponse;
    return result_;
  }
  beast::error_code ec;
  m.parser.put_eof(ec);
  if (ec || !m.parser.is_done()) {
    result_ = HttpNotEof;
    return result_;
  }
  m.body = std::move(m.parser.get().body());
  result_ = HttpOk;
  return result_;
}

int HttpResponseReader::interrupted() {
  if (result_ != kMore) return result_;
  const Impl& m = *impl_;
  if (!m.parser.is_header_done()) result_ = m.statusLineSeen ? HttpNotOpenBeforeHeaders : HttpInvalidResponse;
  else result_ = HttpNotEof;
  return result_;
}

int judgeHttpResponse(std::string_view bytes, bool closed, int* status, std::string* body) {
  HttpResponseReader reader;
  int r = reader.feed(bytes);
  if (r == HttpResponseReader::kMore) r = closed ? reader.endOfStream() : reader.interrupted();
  if (status) *status = reader.status();
  if (body) *body = reader.takeBody();
  return r;
}

bool isSafeHostText(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return host.front() != '-';
}

namespace {

bool isSafePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

HttpExchange httpExchange(const std::string& host, uint16_t port, const std::string& path,
                          const std::string* jsonBody, const Endpoints& timeouts) {
  HttpExchange out;
  if (!isSafeHostText(host) || !isSafePath(path)) {
    out.error = "refused host or path";
    return out;
  }
  try {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    beast::error_code ec;
    auto flags = tcp::resolver::numeric_service;
    if (isDottedIPv4(host)) flags |= tcp::resolver::numeric_host;
    auto endpoints = resolver.resolve(tcp::v4(), host, std::to_string(port), flags, ec);
    if (ec || endpoints.empty()) {
      out.error = ec ? ec.message() : "no address";
      return out;
    }

    http::request<http::string_body> request{jsonBody ? http::verb::post : http::verb::get, path, 10};
    request.set(http::field::host, host);
    request.set(http::field::accept, "*/*");
    if (jsonBody) request.set(http::field::content_length, std::to_string(jsonBody->size()));
    request.set(http::field::connection, "close");
    if (jsonBody) request.body() = *jsonBody;

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeouts.exchangeTimeoutMs);
    const auto connectDeadline = std::min(deadline, start + std::chrono::milliseconds(timeouts.connectTimeoutMs));

    beast::tcp_stream stream(ioc);
    HttpResponseReader reader;
    std::array<char, 16 * 1024> buffer;
    std::function<void()> readMore = [&]() {
      stream.async_read_some(asio::buffer(buffer), [&](beast::error_code e, size_t n) {
        int r = n ? reader.feed(std::string_view(buffer.data(), n)) : HttpResponseReader::kMore;
        if (r == HttpResponseReader::kMore) {
          if (e == asio::error::eof) r = reader.endOfStream();
          else if (e) {
            out.error = e.message();
            r = reader.interrupted();
          }
        }
        if (r == HttpResponseReader::kMore) return readMore();
        out.code = r;
      });
    };

    stream.expires_at(connectDeadline);
    stream.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
      if (e) {
        out.error = e.message();
        out.code = HttpNoConnection;
        return;
      }
      stream.expires_at(deadline);
      http::async_write(stream, request, [&](beast::error_code we, size_t) {
        if (we) {
          out.error = we.message();
          out.code = HttpNotOpenBeforeSend;
          return;
        }
        readMore();
      });
    });
    ioc.run();
    out.status = reader.status();
    if (out.code == HttpOk) out.body = reader.takeBody();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  } catch (const std::exception& e) {
    out.error = e.what();
    if (out.code == HttpOk) out.code = HttpNoConnection;
  }
  return out;
}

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
