// The fake server's Atmosphere stream on one upgraded connection: the
// tracking-id frame, the account picture, periodic quotes, whatever the
// test pushes, and a record of every message the client sends. Runs on the
// connection's own io_context; other threads only post to it.
#include <sys/socket.h>

#include <array>
#include <deque>
#include <set>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "testservers/dxtrade/fake_server_impl.hpp"

namespace qorvane::testservers::dxtrade {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// One queued action of a stream. data holds the text of a frame or a ping payload, and is empty
// for the other kinds.
struct Outgoing {
  enum class Kind { Text, Ping, Close, CloseKeepingTcp, Drop } kind;
  std::string data;
};

// Keeps the write queue, timers and hold state of one stream. Handlers capture shared_from_this,
// so the object lives as long as any asynchronous operation is pending. Its state is changed by
// handlers on the connection's io_context; other threads reach it only through post.
template <class Stream>
class StreamSession final : public StreamControl, public std::enable_shared_from_this<StreamSession<Stream>> {
 public:
  // ws refers to the websocket in run_stream's frame, which lives while connection.ioc.run() runs
  // there.
  StreamSession(FakeDxTradeServer::Impl& server, Connection& connection, websocket::stream<Stream&>& ws,
                std::size_t number, StreamScript script, std::string tracking_id)
      : server_(server),
        connection_(connection),
        ws_(ws),
        number_(number),
        script_(script),
        tracking_id_(std::move(tracking_id)),
        delay_(connection.ioc),
        quotes_(connection.ioc) {}

  // self keeps the session alive for the accounts-delay handler.
  void start() {
    auto self = this->shared_from_this();
    // Records pings and pongs the client sends, alongside the messages read.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) server_.record_ws(number_, "pong", std::string(payload));
      if (kind == websocket::frame_type::ping) server_.record_ws(number_, "ping", std::string(payload));
    });
    // The read starts before anything is sent, so client messages are recorded even when the
    // script closes at once.
    read();
    // With close_after_upgrade a Close goes out and nothing else is sent: no tracking frame, no
    // picture, no quotes.
    if (script_.close_after_upgrade) {
      enqueue({Outgoing::Kind::Close, {}});
      return;
    }
    std::vector<std::string> picture;
    if (script_.send_picture) {
      std::lock_guard<std::mutex> lock(server_.mutex);
      // The picture is copied out under the lock, so writing it later never holds `mutex`.
      picture = server_.picture_locked(server_.options.current_account);
    }
    // The tracking frame embeds this stream's id; an empty string here means no tracking frame is
    // sent.
    std::string tracking = script_.send_tracking_id ? fmt::format("36|{}|0|X", tracking_id_) : std::string();
    // In one_frame mode the tracking frame and the whole picture share one text message joined by
    // "|". For example, tracking T and envelopes A, B give T + "|" + frame_of({A, B}).
    if (script_.one_frame) {
      std::string frame = tracking;
      if (!picture.empty()) frame += (frame.empty() ? "" : "|") + frame_of(picture);
      if (!frame.empty()) enqueue({Outgoing::Kind::Text, std::move(frame)});
    } else {
      if (!tracking.empty()) enqueue({Outgoing::Kind::Text, tracking});
      // Otherwise each picture envelope is its own message, queued after the tracking frame.
      auto send_picture = [this, picture = std::move(picture)] {
        for (const auto& e : picture) enqueue({Outgoing::Kind::Text, frame_of({e})});
      };
      // With a positive accounts_delay the picture waits on delay_. An error from the timer, such
      // as the cancel in end(), or a stream that has ended, means the picture is never sent.
      if (script_.accounts_delay.count() > 0) {
        delay_.expires_after(script_.accounts_delay);
        delay_.async_wait([self, send_picture](beast::error_code ec) {
          if (!ec && !self->ended_) send_picture();
        });
      } else {
        send_picture();
      }
    }
    // Quotes start only with a positive interval and then repeat on their own.
    if (script_.quote_interval.count() > 0) schedule_quotes();
  }

  void push(std::string frame) override { post({Outgoing::Kind::Text, std::move(frame)}); }
  void ping(std::string payload) override { post({Outgoing::Kind::Ping, std::move(payload)}); }
  void close() override { post({Outgoing::Kind::Close, {}}); }
  void close_keeping_tcp() override { post({Outgoing::Kind::CloseKeepingTcp, {}}); }
  void drop() override { post({Outgoing::Kind::Drop, {}}); }

 private:
  // Called from other threads; it only posts. Drop skips the queue and acts at once, even behind
  // writes still waiting.
  void post(Outgoing o) {
    asio::post(connection_.ioc, [self = this->shared_from_this(), o = std::move(o)]() mutable {
      if (o.kind == Outgoing::Kind::Drop) {
        self->drop_now();
      } else {
        self->enqueue(std::move(o));
      }
    });
  }

  void read() {
    // buffer_ receives one whole message, up to the read_message_max set in run_stream.
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        // In hold mode the cancelled read ends here, and the hand-written close takes over instead
        // of ending the stream.
        if (self->holding_) {
          self->close_and_hold();
          return;
        }
        // websocket::error::closed means the client's Close arrived; its reason is recorded before
        // the stream ends.
        if (ec == websocket::error::closed) self->record_close();
        self->end();
        return;
      }
      std::string data = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      bool text = self->ws_.got_text();
      // Every text message is offered to save_user_settings, which ignores anything else, and then
      // recorded.
      if (text) self->server_.save_user_settings(data);
      self->server_.record_ws(self->number_, text ? "text" : "binary", std::move(data));
      self->read();
    });
  }

  // Nothing is queued once the stream has ended or is holding. The first item starts the write
  // chain, and later items wait for written() to reach them.
  void enqueue(Outgoing o) {
    if (ended_ || holding_) return;
    out_.push_back(std::move(o));
    if (!writing_) write_next();
  }

  // Writes strictly one item at a time; written() pops the front item and calls back here for the
  // next.
  void write_next() {
    if (ended_ || out_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto self = this->shared_from_this();
    Outgoing& o = out_.front();
    switch (o.kind) {
      case Outgoing::Kind::Text:
        ws_.text(true);
        // o.data stays valid during the write: the item stays at the queue front until written()
        // pops it, and deque push_back keeps references to existing elements.
        ws_.async_write(asio::buffer(o.data), [self](beast::error_code ec, std::size_t) { self->written(ec, true); });
        break;
      case Outgoing::Kind::Ping:
        ws_.async_ping(websocket::ping_data(o.data), [self](beast::error_code ec) { self->written(ec, false); });
        break;
      case Outgoing::Kind::Close:
        // The Close item is never popped; end() sets ended_, which stops any further writes.
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code ec) {
          // The client's answer: the close reads it, not the pending read.
          if (!ec) self->record_close();
          self->end();
        });
        break;
      case Outgoing::Kind::CloseKeepingTcp:
        // Beast would end the TCP connection after the closing handshake,
        // so its read is cancelled and the rest is done by hand.
        holding_ = true;
        beast::get_lowest_layer(ws_).cancel();
        break;
      case Outgoing::Kind::Drop:
        drop_now();
        break;
    }
  }

  void record_close() {
    // Records the reason of the Close frame the client sent.
    server_.record_ws(number_, "close", std::string(ws_.reason().reason.data(), ws_.reason().reason.size()));
  }

  // A Close frame (1000, no reason) written by hand, then the connection
  // is only read: what the client sends is recorded, and only its end of
  // the connection ends the stream.
  void close_and_hold() {
    static const unsigned char close_frame[] = {0x88, 0x02, 0x03, 0xE8};
    // A failed write ends the stream; otherwise the raw reading begins.
    asio::async_write(ws_.next_layer(), asio::buffer(close_frame),
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) {
                          self->end();
                          return;
                        }
                        self->read_by_hand();
                      });
  }

  void read_by_hand() {
    // Reads raw bytes in chunks of up to 4096 into by_hand_, which keeps partial frames across
    // reads. Any error, including the client closing its end, ends the stream.
    ws_.next_layer().async_read_some(asio::buffer(chunk_),
                                     [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                       if (ec) {
                                         self->end();
                                         return;
                                       }
                                       self->by_hand_.append(self->chunk_.data(), n);
                                       self->record_frames_by_hand();
                                       self->read_by_hand();
                                     });
  }

  // The client's frames (masked, each whole in one frame) out of the bytes
  // read by hand so far.
  void record_frames_by_hand() {
    auto byte = [this](std::size_t i) { return static_cast<unsigned char>(by_hand_[i]); };
    // Takes as many complete frames as by_hand_ holds. On a partial header or payload it returns,
    // keeping those bytes for the next read.
    while (by_hand_.size() >= 2) {
      // Example: a second byte of 0xFE is masked with length code 126, so the length is the next
      // two bytes (0x01 0x00 gives 256) and the mask starts at byte 4.
      std::size_t length = byte(1) & 0x7F;
      std::size_t at = 2;
      if (length == 126) {
        if (by_hand_.size() < 4) return;
        length = (std::size_t{byte(2)} << 8) | byte(3);
        at = 4;
      } else if (length == 127) {
        if (by_hand_.size() < 10) return;
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        at = 10;
      }
      const bool masked = (byte(1) & 0x80) != 0;
      const std::size_t mask_at = at;
      if (masked) at += 4;
      // Example: a masked 5-byte frame needs 2 + 4 + 5 = 11 bytes before it is taken.
      if (by_hand_.size() < at + length) return;
      std::string payload = by_hand_.substr(at, length);
      if (masked) {
        // Each payload byte i is XORed with mask byte i % 4.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ by_hand_[mask_at + i % 4]);
      }
      const unsigned opcode = byte(0) & 0x0F;
      // The frame is removed before recording so the loop moves to the next one. Opcodes not
      // listed below, such as ping, are dropped without a record.
      by_hand_.erase(0, at + length);
      if (opcode == 0x1) server_.record_ws(number_, "text", std::move(payload));
      if (opcode == 0x2) server_.record_ws(number_, "binary", std::move(payload));
      // A close payload begins with a two-byte code; only the bytes after it are recorded.
      if (opcode == 0x8) server_.record_ws(number_, "close", payload.size() > 2 ? payload.substr(2) : std::string());
      if (opcode == 0xA) server_.record_ws(number_, "pong", std::move(payload));
    }
  }

  // frame is true only for text writes, so pings do not count toward drop_after_frames. A write
  // error ends the stream.
  void written(beast::error_code ec, bool frame) {
    out_.pop_front();
    if (ec) {
      end();
      return;
    }
    // Example: with drop_after_frames 2, a tracking frame and a separate picture, the connection
    // drops right after the first picture envelope is written.
    if (frame && script_.drop_after_frames && ++frames_sent_ >= *script_.drop_after_frames) {
      drop_now();
      return;
    }
    write_next();
  }

  // Reschedules itself after every tick until end() cancels the timer or ended_ is set.
  void schedule_quotes() {
    quotes_.expires_after(script_.quote_interval);
    quotes_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      std::vector<std::string> symbols;
      {
        std::lock_guard<std::mutex> lock(self->server_.mutex);
        // The set gives the sorted, distinct symbols of the current account's positions and
        // orders. With none, no frame is sent, but the timer keeps running.
        std::set<std::string> seen;
        if (const FakeAccount* a = self->server_.options.data.find(self->server_.options.current_account)) {
          for (const auto& p : a->positions) seen.insert(p.symbol);
          for (const auto& o : a->orders) seen.insert(o.symbol);
        }
        symbols.assign(seen.begin(), seen.end());
      }
      if (!symbols.empty()) {
        // ticks_ counts this stream's quote frames; server_.quote_frames counts them across every
        // stream.
        self->enqueue({Outgoing::Kind::Text, frame_of({quote_envelope(symbols, ++self->ticks_)})});
        ++self->server_.quote_frames;
      }
      self->schedule_quotes();
    });
  }

  // The TCP connection closed under the stream, without a Close frame.
  void drop_now() {
    // fd is read under `mutex` because the server's stop also uses it. shutdown ends both
    // directions without closing the descriptor.
    int fd;
    {
      std::lock_guard<std::mutex> lock(server_.mutex);
      fd = connection_.fd;
    }
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    end();
  }

  // Runs at most once. Cancelling both timers makes their handlers see an error. Clearing
  // connection_.stream stops pushes from other threads from reaching this stream.
  void end() {
    if (ended_) return;
    ended_ = true;
    delay_.cancel();
    quotes_.cancel();
    int fd;
    {
      std::lock_guard<std::mutex> lock(server_.mutex);
      fd = connection_.fd;
      // The remaining handlers' self copies keep the object alive until they complete.
      connection_.stream.reset();
    }
    // Ends the pending read, and with it the connection's io_context.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }

  FakeDxTradeServer::Impl& server_;
  Connection& connection_;
  websocket::stream<Stream&>& ws_;
  std::size_t number_;
  StreamScript script_;
  std::string tracking_id_;
  asio::steady_timer delay_;
  asio::steady_timer quotes_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> out_;
  bool writing_ = false;
  bool ended_ = false;
  bool holding_ = false;  // closed by hand, the TCP connection kept open
  std::array<char, 4096> chunk_{};
  std::string by_hand_;
  std::size_t frames_sent_ = 0;
  std::uint64_t ticks_ = 0;
};

// Both hex fields add n, so each counter value gives a different tracking id.
std::string tracking_id_for(std::uint64_t n) {
  return fmt::format("{:08x}-7a4d-4e6b-9f10-{:012x}", 0x3f2b9c1eu + n, 0x2c8d5e7a1b34ull + n);
}

}  // namespace

template <class Stream>
void run_stream(FakeDxTradeServer::Impl& server, Connection& connection, Stream& stream,
                const HttpRequestMessage& request, std::shared_ptr<FakeSession> session) {
  // The websocket wraps the connection's plain or TLS stream by reference.
  websocket::stream<Stream&> ws(stream);
  ws.read_message_max(64u << 20);
  // Each message in one frame, written at once: Beast would otherwise cut a
  // large message into 4 KB frames, one write each.
  ws.auto_fragment(false);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "fake-dxtrade"); }));
  std::shared_ptr<StreamSession<Stream>> stream_session;
  {
    // Counted and registered at once, before the upgrade answer goes out,
    // so that whatever a test pushes once it sees the stream reaches it:
    // pushes wait in the io_context until the stream runs.
    std::lock_guard<std::mutex> lock(server.mutex);
    // Stream numbers count from 1 across the server; tracking ids use the separate `counter`.
    const std::size_t number = ++server.streams_opened;
    std::string tracking_id = tracking_id_for(server.counter++);
    server.tracking_ids.push_back(tracking_id);
    stream_session = std::make_shared<StreamSession<Stream>>(server, connection, ws, number, server.options.stream,
                                                             std::move(tracking_id));
    connection.stream = stream_session;
    connection.session = session;
  }
  // Wakes anything waiting on `changed` now that the stream is registered.
  server.changed.notify_all();
  beast::error_code ec;
  // If the handshake fails, start never runs and the io_context is not run.
  ws.accept(request, ec);
  if (!ec) stream_session->start();
  // Leaves the session's life to its pending handlers and connection.stream.
  stream_session.reset();
  // run() returns once no work is left; the shutdown in end() brings this about by failing the
  // pending read.
  if (!ec) connection.ioc.run();
  std::lock_guard<std::mutex> lock(server.mutex);
  // Also clears the registration when the handshake failed.
  connection.stream.reset();
}

// Instantiated for plain TCP and for TLS connections.
template void run_stream<tcp::socket>(FakeDxTradeServer::Impl&, Connection&, tcp::socket&, const HttpRequestMessage&,
                                      std::shared_ptr<FakeSession>);
template void run_stream<asio::ssl::stream<tcp::socket>>(FakeDxTradeServer::Impl&, Connection&,
                                                         asio::ssl::stream<tcp::socket>&, const HttpRequestMessage&,
                                                         std::shared_ptr<FakeSession>);

}  // namespace qorvane::testservers::dxtrade
