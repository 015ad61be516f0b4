// Batches of draw commands applied once each in a process of their own, as a
// server applies its first draw calls: its allocator has kept no freed
// memory yet, so whatever a batch allocates afresh costs a page fault a page,
// which a benchmark repeating the batch in one process never sees after its
// first iteration. Each sample is a new child process (this program again,
// with --child and the batch's number) that makes a white 2048 x 2048
// canvas, applies the batch once in replay mode and prints the seconds it
// took. The read-write pass over a layer, the ratios' baseline, is measured
// the same way.
//   build/bench/bench/tessaryn-fresh-bench [--rounds N]
// prints, for each batch, the median of N samples (default 7) in ms and its
// ratio to the pass's median.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batches.hpp"
#include "layer_pass.hpp"

namespace tessaryn::bench {
namespace {

constexpr std::uint32_t kSide = 2048;

struct Batch {
  std::string_view name;
  std::function<std::vector<DrawCommand>()> commands;  // none for the pass
};

const std::vector<Batch>& batches() {
  static const std::vector<Batch> all = {
      {"pass", nullptr},
      {"strokes, hardness 0.5", [] { return stroke_commands(kSide, 0.5f); }},
      {"strokes, hardness 1", [] { return stroke_commands(kSide, 1.0f); }},
      {"ellipses, opaque", [] { return ellipse_commands(kSide, 1.0f); }},
      {"ellipses, translucent", [] { return ellipse_commands(kSide, 0.5f); }},
  };
  return all;
}

// The child's one sample, in seconds.
double sample(const Batch& batch) {
  using Clock = std::chrono::steady_clock;
  auto canvas = Canvas::create(kSide, kSide, 72, "#ffffff");
  if (!batch.commands) {
    // A buffer of the layer's size, touched before the pass as the canvas's
    // layer is by its white.
    std::vector<std::uint8_t> buffer(canvas->layers()[0].pixels().size(), 0xff);
    const auto start = Clock::now();
    read_write_pass(buffer);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::vector<DrawCommand> commands = batch.commands();
  const auto start = Clock::now();
  apply_as_replay(*canvas, commands);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs this program as a child for batch `index` and reads its sample.
std::optional<double> child_sample(const char* self, std::size_t index) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const std::string argument = std::to_string(index);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl(self, self, "--child", argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string text;
  char chunk[64];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

int run(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--child") {
    const std::size_t index = std::strtoul(argv[2], nullptr, 10);
    if (index >= batches().size()) return 2;
    std::printf("%.9f\n", sample(batches()[index]));
    return 0;
  }
  int rounds = 7;
  if (argc == 3 && std::string_view(argv[1]) == "--rounds") rounds = std::atoi(argv[2]);
  if (rounds < 1 || (argc != 1 && argc != 3)) {
    std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
    return 2;
  }
  // The samples go round the batches, so that a slow moment of the machine
  // falls on all of them alike.
  std::vector<std::vector<double>> samples(batches().size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < batches().size(); ++i) {
      const std::optional<double> seconds = child_sample("/proc/self/exe", i);
      if (!seconds) {
        std::fprintf(stderr, "%s: the child for '%s' failed\n", argv[0], std::string(batches()[i].name).c_str());
        return 1;
      }
      samples[i].push_back(*seconds);
    }
  }
  const double pass = median(samples[0]);
  std::printf("%-24s %10s %14s\n", "batch, 2048 x 2048", "median ms", "ratio to pass");
  for (std::size_t i = 0; i < batches().size(); ++i) {
    const double seconds = median(samples[i]);
    std::printf("%-24s %10.2f %14.2f\n", std::string(batches()[i].name).c_str(), seconds * 1e3, seconds / pass);
  }
  return 0;
}

}  // namespace
}  // namespace tessaryn::bench

int main(int argc, char** argv) { return tessaryn::bench::run(argc, argv); }
