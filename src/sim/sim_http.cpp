// The simulated loggers' web servers. The simulator's only translation unit that includes Beast.
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <ctime>

#include "core/base/text.h"
#include "sim/sim_content.h"
#include "sim/sim_core.h"

namespace kvsim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// One answer. The off-standard faults change its form the way embedded web servers are seen to:
// no reason phrase, a header line without a colon, a Content-Length that does not match, an extra
// CR LF after the body. Every answer is followed by the end of the connection.
std::string response(const SimLoggerSpec& spec, const std::string& version, int status, const std::string& reason,
                     const std::string& contentType, const std::string& body, const std::string& extra = {}) {
  std::string r = version + " " + std::to_string(status);
  if (!spec.hasFault("no-reason")) r += " " + reason;
  r += "\r\nContent-Type: " + contentType + "\r\n";
  if (spec.hasFault("header-no-colon")) r += "X-Simulated-Logger KalmoVik web server\r\n";
  size_t length = body.size();
  // Only the announced length changes, not the body: 40 bytes are announced as 140 or as 20, and
  // with both faults as 70.
  if (spec.hasFault("length-long")) length += 100;
  if (spec.hasFault("length-short")) length = length / 2;
  // `extra` consists of whole header lines, each with its own CR LF.
  r += "Content-Length: " + std::to_string(length) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
  // These two bytes are not part of the announced length.
  if (spec.hasFault("crlf-end")) r += "\r\n";
  return r;
}

// Also how one firmware generation answers the other's query: the newer one to /base_vars.js, the
// older one to /getjp.
std::string notFound(const SimLoggerSpec& spec) {
  return response(spec, "HTTP/1.0", 404, "Not Found", "text/html", "<html>404 Not Found</html>");
}

// One connection that serves one request: start() reads it, answer() chooses the reply, and the
// sending methods lead to close() or to holdOpen(). Nobody owns a session; the handler of each
// pending operation holds a shared_ptr to it, and it is destroyed when the last handler is gone.
// It therefore has to be created with make_shared, and reading begins in start() because
// shared_from_this() does not work in a constructor.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Simulator::Impl& sim, std::shared_ptr<SimLogger> logger, tcp::socket socket)
      : sim_(sim), logger_(std::move(logger)), socket_(std::move(socket)) {
    // 256 MiB; Beast's default limit for request bodies, 1 MiB, could be too small for a firmware
    // image.
    parser_.body_limit(256u << 20);
    parser_.header_limit(64 * 1024);
    std::lock_guard<std::mutex> lock(sim_.mutex);
    // upload-drop: the connection goes when a request body passes 4 KiB.
    if (logger_->spec.hasFault("upload-drop")) parser_.body_limit(4096);
  }

  void start() {
    auto self = shared_from_this();
    http::async_read(socket_, buffer_, parser_, [self](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) self->sim_.emit(self->logger_->spec.address + " upload dropped mid-way");
      // A client that leaves early or sends a malformed request gets no answer, only the end of
      // the connection.
      if (ec) return self->close();
      self->answer();
    });
  }

 private:
  void answer() {
    const auto& request = parser_.get();
    SimLoggerSpec spec;
    {
      std::lock_guard<std::mutex> lock(sim_.mutex);
      // A copy gives the whole answer one consistent state of the logger and leaves the mutex free
      // while the event callback runs.
      spec = logger_->spec;
    }
    std::string target(request.target());
    if (sim_.options.verbose)
      sim_.emit(spec.address + " " + std::string(request.method_string()) + " " + target);

    // These faults come before the choice by path, so they apply to every request, uploads
    // included; the first one set wins.
    if (spec.hasFault("http-silent")) return holdOpen();
    if (spec.hasFault("http-garbled")) return send("HTTX/1.0 2OO OK\r\nContent-Length: 5\r\n\r\nhello", true);
    if (spec.hasFault("http-500"))
      return send(response(spec, "HTTP/1.0", 500, "Internal Server Error", "text/html", "<html>500</html>"), true);

    const bool get = request.method() == http::verb::get, post = request.method() == http::verb::post;
    if (get && target == "/base_vars.js") {
      if (spec.newFirmware) return send(notFound(spec), true);
      std::string body = baseVarsBody(spec, std::time(nullptr));
      // This fault and the next send no Content-Length, so the client can find the end of the body
      // only by the end of the connection, which is then withheld.
      if (spec.hasFault("endless-body"))
        return sendEndless("HTTP/1.0 200 OK\r\nContent-Type: application/javascript\r\n\r\n" + body);
      if (spec.hasFault("http-no-close"))
        return send("HTTP/1.0 200 OK\r\nContent-Type: application/javascript\r\n\r\n" + body, false);
      return send(response(spec, "HTTP/1.0", 200, "OK", "application/javascript", body), true);
    }
    if (post && target == "/getjp") {
      if (!spec.newFirmware) return send(notFound(spec), true);
      std::string body = getjpBody(spec);
      if (spec.hasFault("endless-body"))
        return sendEndless("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body);
      if (spec.hasFault("http-no-close"))
        return send("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body, false);
      return send(response(spec, "HTTP/1.0", 200, "OK", "application/json", body), true);
    }
    if (post && target == "/") return takeUpload(spec);
    if (get && target == "/firmware_result.html") {
      // The answer is only started here. reboot() closes the acceptor but not this connection, so
      // the write can still finish.
      send(response(spec, "HTTP/1.1", 200, "OK", "text/html", "<html>Firmware update done, restarting</html>"), true);
      return reboot();
    }
    if (get && (target == "/" || target == "/index.html"))
      return send(response(spec, "HTTP/1.0", 200, "OK", "text/html",
                           "<html><body>Simulated KalmoVik logger " + spec.serial + "</body></html>"),
                  true);
    send(notFound(spec), true);
  }

  // Checks the login first, then the form, and notes the version as pending. The firmware itself
  // changes only in reboot(), which starts when the client fetches /firmware_result.html; a client
  // that does not follow the redirect leaves the logger as it was. Refused uploads are logged too,
  // but `uploads` counts only those with an image.
  void takeUpload(const SimLoggerSpec& spec) {
    const auto& request = parser_.get();
    SimUpload record;
    record.address = spec.address;
    {
      auto length = request[http::field::content_length];
      // Bytes left in the buffer after the parsed body mean that the client sent more than it
      // announced. A missing Content-Length counts as no match.
      record.lengthMatches = !length.empty() && length == std::to_string(request.body().size()) && buffer_.size() == 0;
    }
    if (!sim_.options.webLogin.empty()) {
      std::string expected = "Basic " + kv::base64Encode(sim_.options.webLogin);
      // A missing header reads as empty text and is refused like a wrong login.
      if (request[http::field::authorization] != expected) {
        {
          // The lock ends with this block, so the event callback runs without the mutex.
          std::lock_guard<std::mutex> lock(sim_.mutex);
          sim_.uploadLog.push_back(record);
        }
        sim_.emit(spec.address + " firmware upload refused: wrong login");
        return send(response(spec, "HTTP/1.1", 401, "Unauthorized", "text/html", "<html>401</html>",
                             "WWW-Authenticate: Basic realm=\"KalmoVik\"\r\n"),
                    true);
      }
    }
    auto contentType = request[http::field::content_type];
    auto upload = parseFirmwareUpload(request.body(), std::string_view(contentType.data(), contentType.size()));
    record.loginAccepted = true;
    if (upload) {
      record.imageSize = upload->imageSize;
      record.md5 = upload->md5;
      record.fileName = upload->fileName;
      record.formExact = upload->formExact;
    }
    {
      std::lock_guard<std::mutex> lock(sim_.mutex);
      sim_.uploadLog.push_back(record);
    }
    if (!upload) {
      sim_.emit(spec.address + " firmware upload without an image refused");
      return send(response(spec, "HTTP/1.1", 400, "Bad Request", "text/html", "<html>400</html>"), true);
    }
    {
      std::lock_guard<std::mutex> lock(sim_.mutex);
      ++sim_.uploads;
      // Empty for an image that does not begin with "KVFW "; the logger then reboots but keeps its
      // firmware.
      logger_->pendingFirmware = upload->version;
    }
    sim_.emit(spec.address + " firmware received: " + std::to_string(upload->imageSize) + " bytes" +
              (upload->version.empty() ? std::string() : ", version " + upload->version) + ", md5 " + upload->md5 +
              (record.formExact ? ", form exact" : ", form differs") +
              (record.lengthMatches ? ", length matches" : ", length differs") + ", file " + record.fileName);
    // By now the upload is counted and its version pending, although the page speaks of a failure;
    // what the client misses is the redirect to the page that starts the reboot.
    if (spec.hasFault("upload-200"))
      return send(response(spec, "HTTP/1.1", 200, "OK", "text/html", "<html>Upload failed</html>"), true);
    send(response(spec, "HTTP/1.1", 302, "Found", "text/html", "", "Location: /firmware_result.html\r\n"), true);
  }

  // The logger goes away for a while and comes back with the new firmware.
  void reboot() {
    SimLogger& l = *logger_;
    Simulator::Impl& sim = sim_;
    // A connection accepted before the acceptor closed can still ask for the result page. A second
    // pass would replace the timer and so cancel the running wait.
    if (l.rebooting) return;
    l.rebooting = true;
    closeHttpServer(l);
    sim.emit(l.spec.address + " rebooting");
    l.rebootTimer = std::make_unique<asio::steady_timer>(sim.io, std::chrono::seconds(sim.options.rebootSeconds));
    // The handler holds the logger, not the session, which is usually gone long before the timer
    // fires.
    auto logger = logger_;
    l.rebootTimer->async_wait([&sim, logger](beast::error_code ec) {
      // A cancelled wait does not bring the logger back.
      if (ec) return;
      {
        std::lock_guard<std::mutex> lock(sim.mutex);
        // An update that does not take: the logger restarts with what it had.
        if (!logger->pendingFirmware.empty() && !logger->spec.hasFault("fw-unchanged"))
          logger->spec.firmware = logger->pendingFirmware;
        // Cleared even when the update did not take, so that a later reboot does not apply it
        // after all.
        logger->pendingFirmware.clear();
        logger->rebooting = false;
      }
      std::string error;
      if (!logger->spec.hasFault("http-refused") && !openHttpServer(sim, logger, error))
        sim.emit(logger->spec.address + " cannot serve after the reboot: " + error);
      else sim.emit(logger->spec.address + " back with firmware " + logger->spec.firmware);
    });
  }

  void send(std::string text, bool closeAfter) {
    auto self = shared_from_this();
    // async_write does not copy the text; the handler's share in `data` keeps it alive until the
    // write is done.
    auto data = std::make_shared<std::string>(std::move(text));
    asio::async_write(socket_, asio::buffer(*data), [self, data, closeAfter](beast::error_code ec, size_t) {
      if (ec || closeAfter) return self->close();
      self->holdOpen();
    });
  }

  // An answer that never ends: filler text follows it for as long as the client reads.
  void sendEndless(std::string head) {
    auto self = shared_from_this();
    auto data = std::make_shared<std::string>(std::move(head));
    asio::async_write(socket_, asio::buffer(*data), [self, data](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->sendFiller();
    });
  }

  void sendFiller() {
    // Built once and static, so it outlives every write without an owner. Whole lines of 15 bytes
    // are added until 64 KiB is reached: 4370 lines, 65550 bytes.
    static const std::string filler = [] {
      std::string f;
      while (f.size() < 64 * 1024) f += "var Filler = 0\n";
      return f;
    }();
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(filler), [self](beast::error_code ec, size_t) {
      if (ec) return self->close();
      // The next block starts only when the last one is written, so a slow client holds up this
      // session alone and no data piles up.
      self->sendFiller();
    });
  }

  // Keeps the connection until the client goes.
  void holdOpen() {
    auto self = shared_from_this();
    // What arrives is thrown away; the read is there to notice the client leaving, which comes as
    // an error.
    socket_.async_read_some(asio::buffer(scratch_), [self](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->holdOpen();
    });
  }

  void close() {
    // With an error code these calls do not throw when the client has already gone.
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  Simulator::Impl& sim_;
  std::shared_ptr<SimLogger> logger_;
  tcp::socket socket_;
  // May hold bytes received beyond the request; takeUpload() checks for them.
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  std::array<char, 512> scratch_{};
};

// Keeps one accept pending by calling itself from the handler, which holds its own reference to
// the acceptor.
void accept(Simulator::Impl& sim, const std::shared_ptr<SimLogger>& logger,
            const std::shared_ptr<tcp::acceptor>& acceptor) {
  acceptor->async_accept([&sim, logger, acceptor](beast::error_code ec, tcp::socket socket) {
    // Ends the loop once the acceptor is closed. The comparison also catches a handler that was
    // already queued at the close, when the logger has no acceptor or a new one.
    if (ec == asio::error::operation_aborted || logger->acceptor != acceptor) return;
    if (!ec) std::make_shared<Session>(sim, logger, std::move(socket))->start();
    // Other errors cost only the one connection; the server goes on accepting.
    accept(sim, logger, acceptor);
  });
}

}  // namespace

// Each step runs only if the one before succeeded, so `ec` keeps the first failure. The logger
// gets the acceptor only once it listens; on failure the local one closes itself on return.
bool openHttpServer(Simulator::Impl& sim, const std::shared_ptr<SimLogger>& logger, std::string& error) {
  beast::error_code ec;
  auto address = asio::ip::make_address_v4(logger->spec.address, ec);
  if (ec) {
    error = "bad address " + logger->spec.address;
    return false;
  }
  auto acceptor = std::make_shared<tcp::acceptor>(sim.io);
  tcp::endpoint endpoint(address, sim.options.httpPort);
  acceptor->open(endpoint.protocol(), ec);
  // Lets the port be bound again after a reboot while old connections still linger in TIME_WAIT.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot serve HTTP on " + logger->spec.address + ":" + std::to_string(sim.options.httpPort) + ": " +
            ec.message();
    return false;
  }
  logger->acceptor = acceptor;
  // Must follow the assignment above, since the accept handler compares its acceptor with the
  // logger's.
  accept(sim, logger, acceptor);
  return true;
}

void closeHttpServer(SimLogger& logger) {
  if (!logger.acceptor) return;
  beast::error_code ec;
  // Cancels the pending accept, whose handler then ends the loop; sessions already running are not
  // touched.
  logger.acceptor->close(ec);
  logger.acceptor.reset();  // the pending accept keeps its own reference
}

}  // namespace kvsim
