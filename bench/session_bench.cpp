// Session benchmark: drives the real `tessaryn-mcp` over stdio the way an
// assistant does, and reports what undo, redo, open, save and supersampled
// export cost against the draw calls of the same session, in one run.
//
// The session: one composition, N draw calls of mixed commands (strokes,
// small polygon fills, two text lines per call, a gradient every 10th call, a
// new layer every 40th, a few shapes, blurs and translations, all from a
// seeded generator), then undo/redo pairs, save_project, open_project, a PNG
// export at the default supersampling (2), more draw calls (ten by default), a
// second export, a few rounds of one draw call followed by save_project, and
// last open_project in servers started anew, each followed by the first call
// that reads the composition (at once, and once after a pause).
//
// Every figure is a ratio of two timings of this run (medians where an
// operation is repeated), so it compares across machines; peak RSS is the
// server's VmHWM. Requests go out one at a time, each timed from writing its
// line to reading its answer line.
//
//   tessaryn-session-bench <tessaryn-mcp> [--quick] [--size N] [--calls N]
//                          [--commands N] [--more N] [--repeat N] [--seed N]
//                          [--think MS]

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  std::string server;
  std::uint32_t size = 2048;  // the composition is size x size
  int calls = 200;            // draw calls before undo/redo, save, open and export
  int commands = 20;          // commands per draw call
  int more = 10;              // draw calls between the two exports
  int repeat = 3;             // rounds of undo/redo, save, open and draw-then-save
  std::uint64_t seed = 1;
  int window = 10;            // first and last draw calls compared
  int think_ms = 0;           // pause before each draw call, as a client thinking
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "%s\nusage: tessaryn-session-bench <tessaryn-mcp> [--quick] [--size N] "
               "[--calls N] [--commands N] [--more N] [--repeat N] [--seed N] [--think MS]\n",
               message);
  std::exit(2);
}

std::uint64_t number_argument(std::string_view text, std::uint64_t low, std::uint64_t high) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    usage(("bad number: " + std::string(text)).c_str());
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quick") {
      // A small session that still shows every figure (smoke runs).
      options.size = 512;
      options.calls = 40;
      options.commands = 10;
      options.more = 5;
      continue;
    }
    if (!arg.starts_with("--")) {
      if (!options.server.empty()) usage("more than one server path");
      options.server = arg;
      continue;
    }
    if (i + 1 >= argc) usage(("missing value after " + std::string(arg)).c_str());
    const std::string_view value = argv[++i];
    if (arg == "--size") {
      options.size = static_cast<std::uint32_t>(number_argument(value, 16, 8192));
    } else if (arg == "--calls") {
      options.calls = static_cast<int>(number_argument(value, 2, 100000));
    } else if (arg == "--commands") {
      options.commands = static_cast<int>(number_argument(value, 4, 10000));
    } else if (arg == "--more") {
      options.more = static_cast<int>(number_argument(value, 1, 100000));
    } else if (arg == "--repeat") {
      options.repeat = static_cast<int>(number_argument(value, 1, 100));
    } else if (arg == "--seed") {
      options.seed = number_argument(value, 0, UINT64_MAX);
    } else if (arg == "--think") {
      options.think_ms = static_cast<int>(number_argument(value, 0, 60000));
    } else {
      usage(("unknown option " + std::string(arg)).c_str());
    }
  }
  if (options.server.empty()) usage("no server path");
  options.window = std::min(10, options.calls / 2);
  return options;
}

// ---- The server as a child process ---------------------------------------------

class Server {
 public:
  explicit Server(const std::string& path) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      char* const args[] = {const_cast<char*>(path.c_str()), nullptr};
      ::execv(path.c_str(), args);
      std::fprintf(stderr, "cannot start %s\n", path.c_str());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  void send(std::string_view line) {
    while (!line.empty()) {
      const ssize_t n = ::write(in_, line.data(), line.size());
      if (n <= 0) throw std::runtime_error("server closed its input");
      line.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::string receive() {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[1 << 16];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("server ended its output");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Closes the server's input (which ends it) and returns its exit status.
  int finish() {
    ::close(in_);
    in_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The server's peak resident set (VmHWM) in KiB, or nothing when unreadable.
std::optional<std::uint64_t> peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      std::uint64_t kib = 0;
      const char* first = line.data() + line.find_first_not_of(" \t", 6);
      std::from_chars(first, line.data() + line.size(), kib);
      return kib;
    }
  }
  return std::nullopt;
}

class Client {
 public:
  explicit Client(Server& server) : server_(server) {}

  void handshake() {
    request("initialize", {{"protocolVersion", "2025-06-18"},
                           {"capabilities", Json::object()},
                           {"clientInfo", {{"name", "tessaryn-session-bench"}, {"version", "1"}}}});
    server_.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                 "\n");
  }

  // One tool call that must succeed: its result text read as JSON. The time
  // from sending the request to reading the answer goes to `seconds`.
  Json call(const std::string& tool, const Json& arguments, double* seconds = nullptr) {
    const Json result = request("tools/call", {{"name", tool}, {"arguments", arguments}}, seconds);
    const std::string text = result.at("content").at(0).at("text").get<std::string>();
    if (result.value("isError", false)) throw std::runtime_error(tool + ": " + text);
    return Json::parse(text);
  }

  // Times one call and returns its seconds.
  double timed(const std::string& tool, const Json& arguments) {
    double seconds = 0;
    call(tool, arguments, &seconds);
    return seconds;
  }

 private:
  Json request(const std::string& method, const Json& params, double* seconds = nullptr) {
    const std::int64_t id = ++last_id_;
    const std::string line =
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
    const auto start = Clock::now();
    server_.send(line);
    const std::string answer_line = server_.receive();
    if (seconds != nullptr) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Json answer = Json::parse(answer_line);
    if (answer.value("id", Json()) != Json(id)) throw std::runtime_error("answer out of order");
    if (answer.contains("error")) {
      throw std::runtime_error(method + ": " + answer["error"].value("message", std::string()));
    }
    return answer.at("result");
  }

  Server& server_;
  std::int64_t last_id_ = 0;
};

// ---- The command mix --------------------------------------------------------------

// splitmix64: the same stream on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // An integer in [low, high].
  std::int64_t in(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // A number in [low/8, high/8] in steps of 1/8, exact in binary.
  double eighths(std::int64_t low, std::int64_t high) {
    return static_cast<double>(in(low, high)) / 8.0;
  }
  std::string color() {
    char text[8];
    std::snprintf(text, sizeof text, "#%06llx", static_cast<unsigned long long>(next() & 0xffffff));
    return text;
  }

 private:
  std::uint64_t state_;
};

class Mix {
 public:
  Mix(std::uint32_t size, int commands, std::uint64_t seed)
      : size_(size), commands_(commands), random_(seed) {}

  // The commands of draw call `call` (counted from 1).
  Json draw_call(int call) {
    Json list = Json::array();
    if (call % 40 == 0) {
      list.push_back({{"type", "layer_create"}, {"name", "layer " + std::to_string(call / 40)},
                      {"opacity", 0.875}});
    }
    if (call % 10 == 0) list.push_back(gradient(call / 10 % 2 == 0));
    list.push_back(text());
    list.push_back(text());
    while (std::ssize(list) < commands_) list.push_back(mixed());
    return list;
  }

 private:
  std::int64_t coordinate() { return random_.in(0, size_ - 1); }
  std::int64_t clamped(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 0, size_ - 1);
  }

  Json point_near(std::int64_t x, std::int64_t y, std::int64_t reach) {
    return Json::array({clamped(x + random_.in(-reach, reach)), clamped(y + random_.in(-reach, reach))});
  }

  Json gradient(bool radial) {
    Json command = {{"type", "gradient"}, {"x1", coordinate()}, {"y1", coordinate()},
                    {"color_start", random_.color()}, {"color_end", random_.color()},
                    {"opacity", 0.25}};
    if (radial) {
      command["gradient_type"] = "radial";
      command["radius"] = random_.in(size_ / 8, size_ / 2);
    } else {
      command["gradient_type"] = "linear";
      command["x2"] = coordinate();
      command["y2"] = coordinate();
    }
    return command;
  }

  Json text() {
    static constexpr std::string_view kWords[] = {
        "session", "layer", "brush", "ink", "paper", "grain", "stroke", "north", "river",
        "glass", "amber", "quiet", "signal", "harbour", "lantern", "meadow"};
    std::string line;
    const std::int64_t words = random_.in(2, 5);
    for (std::int64_t i = 0; i < words; ++i) {
      if (i > 0) line += ' ';
      line += kWords[random_.next() % std::size(kWords)];
    }
    Json command = {{"type", "text"}, {"x", coordinate()}, {"y", coordinate()}, {"text", line},
                    {"font_size", random_.in(12, 40)}, {"color", random_.color()}};
    if (random_.in(0, 3) == 0) command["align"] = "center";
    return command;
  }

  Json stroke() {
    Json points = Json::array();
    std::int64_t x = coordinate(), y = coordinate();
    const std::int64_t count = random_.in(10, 50);
    for (std::int64_t i = 0; i < count; ++i) {
      x = clamped(x + random_.in(-24, 24));
      y = clamped(y + random_.in(-24, 24));
      points.push_back(Json::array({x, y}));
    }
    return {{"type", "stroke"},
            {"points", points},
            {"brush", {{"size", random_.in(2, 16)}, {"color", random_.color()},
                       {"opacity", random_.eighths(4, 8)}}}};
  }

  Json polygon_fill() {
    const std::int64_t x = coordinate(), y = coordinate(), reach = random_.in(10, 75);
    Json vertices = Json::array();
    const std::int64_t count = random_.in(3, 8);
    for (std::int64_t i = 0; i < count; ++i) vertices.push_back(point_near(x, y, reach));
    return {{"type", "fill_path"}, {"vertices", vertices}, {"color", random_.color()},
            {"opacity", random_.eighths(4, 8)}};
  }

  Json shape() {
    const std::int64_t x = coordinate(), y = coordinate();
    switch (random_.in(0, 4)) {
      case 0:
        return {{"type", "rect"}, {"x", x}, {"y", y}, {"width", random_.in(8, 160)},
                {"height", random_.in(8, 160)}, {"radius", random_.in(0, 12)},
                {"fill", random_.color()}};
      case 1:
        return {{"type", "ellipse"}, {"cx", x}, {"cy", y}, {"rx", random_.in(4, 80)},
                {"ry", random_.in(4, 80)}, {"fill", random_.color()},
                {"stroke", random_.color()}, {"stroke_width", 2}};
      case 2:
        return {{"type", "line"}, {"x1", x}, {"y1", y}, {"x2", clamped(x + random_.in(-200, 200))},
                {"y2", clamped(y + random_.in(-200, 200))}, {"width", random_.in(1, 6)},
                {"color", random_.color()}};
      case 3:
        return {{"type", "arrow"}, {"x1", x}, {"y1", y}, {"x2", clamped(x + random_.in(-200, 200))},
                {"y2", clamped(y + random_.in(-200, 200))}, {"width", random_.in(1, 6)},
                {"color", random_.color()}};
      default:
        return {{"type", "polygon"}, {"cx", x}, {"cy", y}, {"r", random_.in(8, 80)},
                {"sides", random_.in(3, 9)}, {"rotation", random_.in(0, 359)},
                {"fill", random_.color()}};
    }
  }

  // Mostly strokes and small fills; whole-layer effects are rare, as in a
  // real session.
  Json mixed() {
    const std::int64_t pick = random_.in(0, 199);
    if (pick < 100) return stroke();
    if (pick < 150) return polygon_fill();
    if (pick < 198) return shape();
    if (pick < 199) return {{"type", "blur"}, {"radius", random_.eighths(8, 24)}};
    return {{"type", "translate"}, {"dx", random_.in(-8, 8)}, {"dy", random_.in(-8, 8)}};
  }

  std::int64_t size_;
  int commands_;
  Random random_;
};

// ---- Figures ---------------------------------------------------------------------------

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::string what;
  double measured;  // seconds
  double against;   // seconds
  double goal;      // largest ratio that meets the goal; 0 for a figure without one
};

void print_table(const std::vector<Row>& rows, std::optional<std::uint64_t> peak_kib) {
  std::printf("\n%-44s %11s %11s %9s %8s\n", "operation vs reference", "ms", "ref ms", "ratio",
              "goal");
  for (const Row& row : rows) {
    const double ratio = row.measured / row.against;
    char goal[16] = "-";
    if (row.goal > 0) std::snprintf(goal, sizeof goal, "<=%gx", row.goal);
    const char* verdict = row.goal <= 0 ? "" : ratio <= row.goal ? "ok" : "OVER";
    std::printf("%-44s %11.1f %11.1f %8.2fx %7s %s\n", row.what.c_str(), row.measured * 1e3,
                row.against * 1e3, ratio, goal, verdict);
  }
  if (peak_kib) {
    std::printf("%-44s %8.1f MiB\n", "server peak RSS (VmHWM)",
                static_cast<double>(*peak_kib) / 1024.0);
  }
}

std::string calls_label(int first, int last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

int run(const Options& options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/tessaryn-session-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path folder = pattern;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};

  std::printf("tessaryn session benchmark: %s\n", options.server.c_str());
  std::printf("session: %ux%u, %d draw calls x %d commands (seed %llu), undo/redo x%d, "
              "save/open x%d, PNG export, %d more draw calls, PNG export; %d ms before each draw\n",
              options.size, options.size, options.calls, options.commands,
              static_cast<unsigned long long>(options.seed), options.repeat, options.repeat,
              options.more, options.think_ms);
  std::fflush(stdout);
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  const auto started = Clock::now();

  Server server(options.server);
  Client client(server);
  client.handshake();
  const Json project =
      client.call("create_project", {{"project_name", "session"}, {"parent_dir", folder.string()}});
  const std::string root = project.at("project_root").get<std::string>();
  const Json composition = client.call(
      "create_composition",
      {{"name", "session"}, {"width", options.size}, {"height", options.size}, {"background", "#ffffff"}});
  const std::string id = composition.at("composition_id").get<std::string>();

  Mix mix(options.size, options.commands, options.seed);
  int drawn = 0;
  const auto draw = [&] {
    if (options.think_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.think_ms));
    ++drawn;
    return client.timed("draw", {{"composition_id", id}, {"commands", mix.draw_call(drawn)}});
  };

  std::vector<double> draws;
  for (int i = 0; i < options.calls; ++i) {
    draws.push_back(draw());
    if (progress && drawn % 10 == 0) {
      std::fprintf(stderr, "\rdraw %d/%d: %.1f ms   ", drawn, options.calls, draws.back() * 1e3);
    }
  }
  if (progress) std::fprintf(stderr, "\r%40s\r", "");
  const double first = median({draws.begin(), draws.begin() + options.window});
  const double last = median({draws.end() - options.window, draws.end()});

  std::vector<double> undos, redos, saves, opens;
  for (int i = 0; i < options.repeat; ++i) {
    undos.push_back(client.timed("undo", {{"composition_id", id}}));
    redos.push_back(client.timed("redo", {{"composition_id", id}}));
  }
  for (int i = 0; i < options.repeat; ++i) saves.push_back(client.timed("save_project", Json::object()));
  for (int i = 0; i < options.repeat; ++i) {
    opens.push_back(client.timed("open_project", {{"project_root", root}}));
  }

  const Json png = {{"composition_id", id}, {"filename", "session.png"}};
  const double first_export = client.timed("export_composition", png);
  std::vector<double> more;
  for (int i = 0; i < options.more; ++i) more.push_back(draw());
  const double second_export = client.timed("export_composition", png);

  // One more draw call, then a save: the save should cost about what that one
  // call changed.
  std::vector<double> lone_draws, lone_saves;
  for (int i = 0; i < options.repeat; ++i) {
    lone_draws.push_back(draw());
    lone_saves.push_back(client.timed("save_project", Json::object()));
  }

  // Last, so that the first server's drawing ahead gains no time from them: a
  // client that starts a server anew finds nothing of the session in memory.
  // The open may leave the replay of a canvas to its first use, which the
  // first call that reads it pays: at once, or after a pause in which idle
  // cores may have replayed it (the last round).
  constexpr int kPauseMs = 2000;
  std::vector<double> fresh_opens, fresh_first_uses;
  double paused_first_use = 0.0;
  for (int i = 0; i <= options.repeat; ++i) {
    Server fresh(options.server);
    Client fresh_client(fresh);
    fresh_client.handshake();
    const double open = fresh_client.timed("open_project", {{"project_root", root}});
    const bool paused = i == options.repeat;
    if (paused) std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    const double first_use = fresh_client.timed("get_composition_info", {{"composition_id", id}});
    if (paused) {
      paused_first_use = first_use;
    } else {
      fresh_opens.push_back(open);
      fresh_first_uses.push_back(first_use);
    }
    if (fresh.finish() != 0) throw std::runtime_error("the second server did not exit cleanly");
  }

  const std::optional<std::uint64_t> peak = peak_rss_kib(server.pid());
  const int status = server.finish();
  if (status != 0) throw std::runtime_error("server exited with status " + std::to_string(status));

  const std::string last_calls =
      calls_label(options.calls - options.window + 1, options.calls);
  const std::string reference = "draw " + last_calls;
  const std::vector<Row> rows = {
      {"draw " + last_calls + " vs draw " + calls_label(1, options.window), last, first, 1.25},
      {"undo vs " + reference, median(undos), last, 2},
      {"redo vs " + reference, median(redos), last, 2},
      {"open_project vs save_project", median(opens), median(saves), 2},
      {"open_project in a new server vs save_project", median(fresh_opens), median(saves), 2},
      {"its first get_composition_info vs save_project", median(fresh_first_uses), median(saves), 0},
      {"the same after " + std::to_string(kPauseMs / 1000) + " s idle vs save_project", paused_first_use,
       median(saves), 0},
      {"save_project after 1 draw vs that draw", median(lone_saves), median(lone_draws), 3},
      {"1st PNG export (x2) vs " + reference, first_export, last, 60},
      {"2nd PNG export after " + std::to_string(options.more) + " draws vs those draws",
       second_export, median(more), 10},
  };
  print_table(rows, peak);
  std::printf("(medians of %d where repeated; %d draw calls in all; %.1f s wall)\n", options.repeat,
              drawn, std::chrono::duration<double>(Clock::now() - started).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options options = parse_options(argc, argv);
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessaryn-session-bench: %s\n", error.what());
    return 1;
  }
}
