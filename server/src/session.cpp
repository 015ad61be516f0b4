// The message loop: the reader and the state worker (server_state.hpp lists
// every thread of the server).
//
// The calling thread reads lines, decodes them and answers every request
// that needs no state at once (ping, initialize, tools/list, the protocol
// answers, refusals, argument errors, help), so those never wait behind a
// running tool call. Tool calls that touch state go to one worker thread,
// which runs them one at a time under the state lock, in arrival order. Every
// answer is written as one whole line under one output lock.
//
// When the input ends (or a line ends the session) the worker first finishes
// and answers every tool call already read; nothing accepted goes unanswered.
// The helpers' idle work is then abandoned as the state goes: stopped
// between two pieces of a pixel loop and hurried meanwhile, so that the exit
// waits neither for a long command nor on a busy machine.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "project_fs.hpp"
#include "protocol.hpp"

namespace tessaryn {

namespace {

class AnswerWriter {
 public:
  explicit AnswerWriter(Transport& transport) : transport_(transport) {}

  // False when the line could not be written; the answer is lost, the
  // session goes on.
  bool send(const OrderedJson& answer) {
    std::string line = json_compact(answer);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    return transport_.write(line);
  }

 private:
  Transport& transport_;
  std::mutex mutex_;
};

class StateWorker {
 public:
  StateWorker(DrawingServer& server, AnswerWriter& writer)
      : server_(server), writer_(writer), thread_([this] { run(); }) {}

  ~StateWorker() { finish(); }

  void post(DeferredToolCall call) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(call));
    }
    ready_.notify_one();
  }

  // Runs every call already posted, then stops the thread.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    while (true) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      DeferredToolCall call = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      CallToolResult result = server_.run_with_state(call.work);
      try {
        writer_.send(result_answer(call.id, call_tool_result_json(std::move(result))));
      } catch (...) {
        // Not even the answer could be built (out of memory): it is lost,
        // the worker goes on.
      }
    }
  }

  DrawingServer& server_;
  AnswerWriter& writer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<DeferredToolCall> queue_;
  bool closing_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// A line past the transport's limit is refused by its id when one can be
// read from it, and passed over either way: the session goes on.
void refuse_overlong(const OverlongLine& line, AnswerWriter& writer) {
  if (!line.id_text) return;
  std::optional<RequestId> id = request_id_from_text(*line.id_text);
  if (!id) return;
  writer.send(error_answer(*id, RpcError{kInvalidRequest, "request line " + over_limit_message(line.limit)}));
}

// The next message worth looking at: skipped lines are passed over; the end
// of the input and a line that ends the session both give nullopt.
std::optional<ClientMessage> next_message(Transport& transport, AnswerWriter& writer) {
  while (std::optional<InputLine> line = transport.read_line()) {
    if (const auto* overlong = std::get_if<OverlongLine>(&*line)) {
      refuse_overlong(*overlong, writer);
      continue;
    }
    ClientMessage message = decode_client_line(std::move(std::get<std::string>(*line)));
    if (std::holds_alternative<SkippedLine>(message)) continue;
    if (std::holds_alternative<UndecodableLine>(message)) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

Result<void> handshake(Transport& transport, AnswerWriter& writer) {
  std::optional<ClientMessage> first = next_message(transport, writer);
  if (!first) return fail("connection closed: initialized request");
  auto* request = std::get_if<Request>(&*first);
  if (!request || request->method != "initialize" ||
      !params_fit(request->method, request->params)) {
    return fail("expect initialized request, but received: " + render_message(*first));
  }
  std::string version = negotiate_protocol_version(
      request->params["protocolVersion"].get_ref<const std::string&>());
  if (!writer.send(result_answer(request->id, server_info(version)))) {
    return fail("Send message error standard output is closed, when sending initialize response");
  }

  std::optional<ClientMessage> second = next_message(transport, writer);
  if (!second) return fail("connection closed: initialize notification");
  auto* notification = std::get_if<Notification>(&*second);
  if (!notification || notification->method != "notifications/initialized") {
    return fail("expect initialized notification, but received: " + render_message(*second));
  }
  return {};
}

}  // namespace

Result<void> run_server(DrawingServer& server, Transport& transport) {
  AnswerWriter writer(transport);
  if (Result<void> done = handshake(transport, writer); !done) return done;

  StateWorker worker(server, writer);
  try {
    while (std::optional<ClientMessage> message = next_message(transport, writer)) {
      // Notifications are accepted and need no action: "initialized" again
      // changes nothing, and no tool observes "cancelled" (a started call
      // still completes and is answered). Answers from the client are dropped.
      auto* request = std::get_if<Request>(&*message);
      if (!request) continue;
      RequestOutcome outcome = answer_request(server, std::move(*request));
      if (auto* deferred = std::get_if<DeferredToolCall>(&outcome)) {
        worker.post(std::move(*deferred));
      } else {
        writer.send(std::get<OrderedJson>(outcome));
      }
    }
  } catch (const std::exception& error) {
    worker.finish();
    return fail(error.what());
  } catch (...) {
    worker.finish();
    return fail("message loop failed");
  }
  worker.finish();
  return {};
}

}  // namespace tessaryn
