#pragma once
// The loggers' HTTP client: one HTTP/1.0 request per connection ("Connection: close"), built and
// parsed with Boost.Beast, with a connect time-out and a time-out of the whole exchange. Results
// use the codes of getHTTP.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/endpoints.h"

namespace kv {

enum HttpCode : int {
  HttpOk = 0,
  HttpNoConnection = -1,
  HttpNotOpenBeforeSend = -2,     // the request could not be written
  HttpInvalidResponse = -3,       // no valid status line (also: nothing came back in time)
  HttpBadStatus = -4,             // status other than 200
  HttpNotOpenBeforeHeaders = -5,  // the connection ended inside the header
  HttpNotEof = -6,                // the body did not end cleanly
};

// Feeds a response, in pieces as they arrive, to Beast's parser and judges it as the logger
// client does. A body delimited by the end of the connection needs endOfStream(); one with a
// Content-Length is complete when its bytes are there.
class HttpResponseReader {
 public:
  static constexpr int kMore = 1;
  explicit HttpResponseReader(size_t bodyLimit = 8u << 20);
  ~HttpResponseReader();
  HttpResponseReader(const HttpResponseReader&) = delete;
  HttpResponseReader& operator=(const HttpResponseReader&) = delete;

  // kMore, HttpOk (complete with status 200) or a failure code. Once decided, stays decided.
  int feed(std::string_view bytes);
  int endOfStream();   // the server closed the connection
  int interrupted();   // time-out or transport error
  int result() const { return result_; }
  int status() const;  // the status code once the header was parsed, else 0
  const std::string& body() const;
  std::string takeBody();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int result_ = kMore;
};

// Judges a whole response at once (tests and fuzzing); `closed`: the server closed afterwards.
int judgeHttpResponse(std::string_view bytes, bool closed, int* status = nullptr, std::string* body = nullptr);

struct HttpExchange {
  int code = HttpNoConnection;
  int status = 0;
  std::string body;
  std::string error;  // what the network library reported, for the log
};

// Host text a request may go to: a dotted IPv4 address or a plain host name.
bool isSafeHostText(const std::string& host);

// GET (`jsonBody` empty) or POST of a JSON body to host:port, HTTP/1.0, header lines in the
// logger's order: Host, Accept, [Content-Length,] Connection: close.
HttpExchange httpExchange(const std::string& host, uint16_t port, const std::string& path,
                          const std::string* jsonBody, const Endpoints& timeouts);

// Fetches `path` from `host`; 0 when the page came completely with status 200, else the codes
// above. The body is thrown away.
int getHTTP(const std::string& host, const std::string& path, const Endpoints& endpoints);
int getHTTP(const std::string& host, const std::string& path);  // with networkEndpoints()

}  // namespace kv
