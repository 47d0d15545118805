#pragma once
// The loggers' HTTP client: one HTTP/1.0 request per connection ("Connection: close") over a
// Boost.Asio socket, with a connect time-out and a time-out of the whole exchange, and a small
// reader of our own for the answers. Embedded web servers are rarely strict, so the reader takes
// a response as the loggers' clients always did:
//   status line  a word (the version, beginning with "HTTP/"), an integer (the status) and the
//                rest of the line, which may be empty; blanks between them may repeat
//   header       every line up to the first empty one is skipped, whatever it holds
//   body         everything up to the end of the stream; a Content-Length neither ends nor
//                shortens it, and a body that never ends (no close) is a failure
// A line ends with LF (a CR before it is dropped); the end of the stream also ends the status line
// or the header. Results use the codes of getHTTP.
#include <cstddef>
#include <cstdint>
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
  HttpNotOpenBeforeHeaders = -5,  // the connection broke inside the header
  HttpNotEof = -6,                // the body did not end with a clean end of stream (or passed the limit)
};

inline constexpr size_t kHttpBodyLimit = 8u << 20;
// A logger's detail pages are a few kilobytes; a detail read keeps no more than this.
inline constexpr size_t kDetailBodyLimit = 1u << 20;

// The status line's parts; `status` is -1 when no integer follows the first word.
struct HttpStatusLine {
  std::string version;
  int status = -1;
  bool valid() const { return status >= 0 && version.compare(0, 5, "HTTP/") == 0; }
};
HttpStatusLine parseStatusLine(std::string_view line);

// Takes a response in pieces as they arrive and judges it. The verdict is kMore until it is
// decided; once decided it stays.
class HttpResponseReader {
 public:
  static constexpr int kMore = 1;
  explicit HttpResponseReader(size_t bodyLimit = kHttpBodyLimit) : bodyLimit_(bodyLimit) {}

  // kMore, or a failure code (a status other than 200 is decided as soon as its line is there).
  int feed(std::string_view bytes);
  int endOfStream();   // the server closed the connection: HttpOk when all was well
  int interrupted();   // time-out or transport error
  int result() const { return result_; }

  // The status line once it was read (whether valid or not).
  bool statusLineRead() const { return stage_ != Stage::StatusLine; }
  const HttpStatusLine& statusLine() const { return statusLine_; }
  int status() const;  // the status of a valid status line, else 0
  const std::string& body() const { return body_; }
  std::string takeBody() { return std::move(body_); }

 private:
  enum class Stage { StatusLine, Header, Body, Done };
  int decide(int code);
  void finishStatusLine();

  size_t bodyLimit_;
  int result_ = kMore;
  Stage stage_ = Stage::StatusLine;
  std::string line_;            // the status line so far
  size_t headerLineBytes_ = 0;  // bytes of the current header line so far
  bool headerLineCr_ = false;   // the current header line's last byte was a CR
  HttpStatusLine statusLine_;
  std::string body_;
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

// GET (`jsonBody` null) or POST of a JSON body to host:port, HTTP/1.0, header lines in the
// logger's order: Host, Accept, [Content-Length,] Connection: close. IPv4 only. A body longer
// than `bodyLimit` ends the exchange with HttpNotEof; no more than that is ever held.
HttpExchange httpExchange(const std::string& host, uint16_t port, const std::string& path,
                          const std::string* jsonBody, const Endpoints& timeouts,
                          size_t bodyLimit = kHttpBodyLimit);

// Fetches `path` from `host`; 0 when the page came completely with status 200, else the codes
// above. The body is thrown away.
int getHTTP(const std::string& host, const std::string& path, const Endpoints& endpoints);
int getHTTP(const std::string& host, const std::string& path);  // with networkEndpoints()

}  // namespace kv
