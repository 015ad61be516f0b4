/*
 * Tests the project filesystem helpers inside the directory dir_ that the
 * test_support::TempDirTest fixture provides. The fixture is aliased as ProjectFs, and the tests
 * rely on dir_ starting empty. The cases cover path joining, reading only regular files within a
 * byte limit, and a ConfinedWalk that opens entries one name at a time and refuses any link
 * resolving outside its root. They also cover removal of temporaries left by dead writers, refusal
 * of paths holding NUL, whole-file replacement, and folder creation and listing. Failures are
 * compared by message text, so these messages are part of what the tests pin down.
 */
#include "project_fs.hpp"
#include "temp_project.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

using ProjectFs = test_support::TempDirTest;

// An empty left returns right unchanged. A slash is added only when left does not already end in
// one. An absolute right replaces left entirely, and dot segments stay as text rather than being
// resolved. An empty right still gets the slash, so "a" and "" give "a/".
TEST(PathJoin, Rules) {
  struct Case {
    std::string_view left, right, joined;
  };
  const Case cases[] = {
      {"", "x", "x"},
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "/b"},
      {"/a/../b", "./c", "/a/../b/./c"},
      {"a", "", "a/"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the pair being joined, so a failing row of the table can be told
    // apart.
    SCOPED_TRACE(std::string(c.left) + " + " + std::string(c.right));
    EXPECT_EQ(path_join(c.left, c.right), c.joined);
  }
}

TEST_F(ProjectFs, ReadsOnlyRegularFiles) {
  // The (pointer, length) constructor keeps the embedded NUL, so the round trip shows content is
  // handled as bytes, not as C text.
  ASSERT_TRUE(write_whole_file(path("f"), std::string("a\0b", 3)));
  Result<std::string> content = read_regular_file(path("f"), kMaxProjectFileBytes);
  ASSERT_TRUE(content) << content.error().message;
  EXPECT_EQ(*content, std::string("a\0b", 3));

  Result<std::string> folder = read_regular_file(dir_, kMaxProjectFileBytes);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Is a directory");

  // A FIFO without a writer would block a plain open or read forever.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Both the FIFO and the character device must be refused with kNotRegularFileMessage; the test
  // returning at all shows the refusal comes without blocking or reading endlessly.
  EXPECT_EQ(read_regular_file(path("fifo"), kMaxProjectFileBytes).error().message, kNotRegularFileMessage);
  EXPECT_EQ(read_regular_file("/dev/zero", kMaxProjectFileBytes).error().message, kNotRegularFileMessage);

  Result<std::string> missing = read_regular_file(path("none"), kMaxProjectFileBytes);
  ASSERT_FALSE(missing);
  // A missing file is an ordinary system error, not the not-regular refusal.
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST_F(ProjectFs, SizeIsCheckedBeforeReading) {
  ASSERT_TRUE(write_whole_file(path("ten"), "0123456789"));
  // The limit is inclusive: a 10-byte file passes at limit 10 and is refused at 9, with the limit
  // printed in bytes.
  EXPECT_EQ(read_regular_file(path("ten"), 10).value(), "0123456789");
  EXPECT_EQ(read_regular_file(path("ten"), 9).error().message, "larger than the limit of 9 bytes");

  // A sparse file far beyond the limit costs no memory: it is refused on its size.
  {
    Fd fd(::open(path("sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.get(), 0);
    // ftruncate sets the size to four times kMaxProjectFileBytes without writing data, so the
    // refusal must come from the reported size.
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kMaxProjectFileBytes * 4)), 0);
  }
  Result<std::string> sparse = read_regular_file(path("sparse"), kMaxProjectFileBytes);
  ASSERT_FALSE(sparse);
  // Round limits are printed in binary units ("2 GiB" here, "512 MiB" below), while the limit of 9
  // above stays in bytes.
  EXPECT_EQ(sparse.error().message, "larger than the limit of 2 GiB");
  // Marks this as a refusal by the file rules rather than a failure reported by the system.
  EXPECT_TRUE(is_file_rule_refusal(sparse.error()));
  EXPECT_EQ(over_limit_message(kMaxAssetFileBytes), "larger than the limit of 512 MiB");
}

// root gets links that stay inside (inner, near.txt, up) and links leading out by absolute path
// (away, far.txt, passwd). Each case enters folders one name at a time and opens the last name,
// expecting either the content or the error message.
TEST_F(ProjectFs, ConfinedWalkFollowsOnlyLinksThatStayInside) {
  const std::string root = path("root");
  ASSERT_TRUE(create_dir_all(path_join(root, "a/b")));
  ASSERT_TRUE(create_dir_all(path("outside")));
  ASSERT_TRUE(write_whole_file(path_join(root, "a/b/in.txt"), "in"));
  ASSERT_TRUE(write_whole_file(path("outside/secret.txt"), "secret"));
  // Relative targets resolve from the link's own folder: up in root/a/b names ../../a, which is
  // root/a, so entering a, b, up, b reaches root/a/b again.
  fs::create_directory_symlink("a/b", path_join(root, "inner"));
  fs::create_directory_symlink(path("outside"), path_join(root, "away"));
  fs::create_symlink("b/in.txt", path_join(root, "a/near.txt"));
  fs::create_symlink(path("outside/secret.txt"), path_join(root, "a/far.txt"));
  fs::create_symlink("/etc/passwd", path_join(root, "a/passwd"));
  fs::create_symlink("../../a", path_join(root, "a/b/up"));  // a loop back inside

  // Returns either the file content or the first error message, so success and failure compare as
  // one string; a fresh walk per call keeps the cases independent.
  auto read = [&](std::vector<std::string_view> folders, std::string_view name) -> std::string {
    Result<ConfinedWalk> walk = ConfinedWalk::start(root);
    if (!walk) return walk.error().message;
    for (std::string_view folder : folders) {
      if (Result<void> entered = walk->enter(folder, false); !entered) return entered.error().message;
    }
    Result<Fd> file = walk->open_for_reading(name);
    if (!file) return file.error().message;
    return read_opened_file(file->get(), 100).value_or("unread");
  };
  struct Case {
    std::vector<std::string_view> folders;
    std::string_view name;
    std::string expected;
  };
  // The same refusal covers a link out of root, an absolute target, and ".." used as a name;
  // entering a regular file as a folder gives "Not a directory" instead.
  const std::string outside(kLeavesProjectMessage);
  const Case cases[] = {
      {{"a", "b"}, "in.txt", "in"},
      {{"inner"}, "in.txt", "in"},
      {{"a"}, "near.txt", "in"},
      {{"a", "b", "up", "b"}, "in.txt", "in"},
      {{"away"}, "secret.txt", outside},
      {{"a"}, "far.txt", outside},
      {{"a"}, "passwd", outside},
      {{"a"}, "..", outside},
      {{"a"}, "missing", "No such file or directory"},
      {{"a", "b", "in.txt"}, "x", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(read(c.folders, c.name), c.expected);
  }
}

TEST_F(ProjectFs, ConfinedWalkWritesNoLinkAndWaitsForNoFifo) {
  ASSERT_TRUE(write_whole_file(path("victim"), "keep"));
  fs::create_symlink(path("victim"), path("link"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  Result<ConfinedWalk> walk = ConfinedWalk::start(dir_);
  ASSERT_TRUE(walk);
  // The second argument is the message returned when the name is a link. The link is refused, not
  // followed, so victim still holds "keep", as checked below.
  EXPECT_EQ(walk->open_for_writing("link", "a link").error().message, "a link");
  // A FIFO is refused as not regular instead of being opened for writing, which could wait for a
  // reader.
  EXPECT_EQ(walk->open_for_writing("fifo", "a link").error().message, kNotRegularFileMessage);
  EXPECT_EQ(read_regular_file(path("victim"), 10).value(), "keep");
  // Deep trees are made one folder at a time, each relative to the last.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(walk->enter("d", true));
  Result<Fd> file = walk->open_for_writing("x", "a link");
  ASSERT_TRUE(file);
  ASSERT_TRUE(write_all_bytes(file->get(), "deep"));
  // Each level adds "/d", two characters, to the resolved path, so 100 levels add 200 to the
  // canonical length of dir_.
  EXPECT_EQ(walk->resolved().size(), fs::canonical(dir_).string().size() + 100 * 2);
}

// Only regular files named exactly p.tmp-<pid>-<digits>, whose pid no longer runs, are removed.
// The test's own pid keeps its file, and so do a non-digit or empty counter, an added suffix,
// another base name, or a missing dash.
TEST_F(ProjectFs, StaleTemporariesOfDeadWritersAreRemoved) {
  const std::string own = std::to_string(::getpid());
  ASSERT_TRUE(write_whole_file(path("p"), "current"));
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"p.tmp-999999999-0", true},  // beyond any process id: its writer is gone
      {"p.tmp-999999999-17", true},
      {"p.tmp-" + own + "-3", false},  // a writer that still runs
      {"p.tmp-999999999-x", false},
      {"p.tmp-999999999-", false},
      {"p.tmp-999999999-0.bak", false},
      {"q.tmp-999999999-0", false},
      {"p.tmp999999999-0", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(write_whole_file(path(c.name), "stale"));
  // A link and a folder that match the pattern must survive, and so must p, even though the link
  // points at it.
  fs::create_symlink(path("p"), path("p.tmp-999999998-1"));
  fs::create_directory(path("p.tmp-999999997-2"));

  remove_stale_temporaries(path("p"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(path(c.name)), !c.removed);
  }
  EXPECT_TRUE(fs::is_symlink(path("p.tmp-999999998-1")));
  EXPECT_TRUE(fs::is_directory(path("p.tmp-999999997-2")));
  EXPECT_EQ(read_regular_file(path("p"), 100).value(), "current");
}

// A NUL would cut the path short at the system call ("a" here); the final check shows no file
// named "a" was created.
TEST_F(ProjectFs, NulInPathIsRefusedBeforeTouchingDisk) {
  std::string with_nul = path("a") + std::string(1, '\0') + "b";
  EXPECT_EQ(read_regular_file(with_nul, kMaxProjectFileBytes).error().message, kNulInPathMessage);
  EXPECT_EQ(write_whole_file(with_nul, "x").error().message, kNulInPathMessage);
  EXPECT_EQ(replace_file(with_nul, "x").error().message, kNulInPathMessage);
  EXPECT_EQ(create_dir_all(with_nul).error().message, kNulInPathMessage);
  EXPECT_FALSE(path_exists(with_nul));
  EXPECT_FALSE(fs::exists(path("a")));
}

// The shorter second content leaves no tail of the first, and dir_ then holds only p, so no
// temporary outlives a successful replace.
TEST_F(ProjectFs, ReplaceFileSwapsWholeContentAndLeavesNoTemporary) {
  ASSERT_TRUE(replace_file(path("p"), "first version, longer"));
  ASSERT_TRUE(replace_file(path("p"), "second"));
  EXPECT_EQ(*read_regular_file(path("p"), kMaxProjectFileBytes), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A folder in the way: the write fails and nothing is left behind.
  ASSERT_TRUE(create_dir_all(path("d")));
  Result<void> onto_folder = replace_file(path("d"), "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message, "Is a directory");
  // Two entries, p and d: the failed replace left no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  // replace_file does not create a missing parent folder.
  EXPECT_FALSE(replace_file(path("missing/p"), "x"));
}

// The file a replacement takes the place of is let go of after the call (a
// large one costs milliseconds to free): every such descriptor gets closed.
TEST_F(ProjectFs, ReplacedFilesAreReleased) {
  // Counts this process's descriptors whose /proc/self/fd link points into dir_ and ends in "
  // (deleted)", the Linux marker for an unlinked file still held open.
  const auto held_replaced = [&] {
    int held = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      held += !error && target.starts_with(dir_) && target.ends_with(" (deleted)");
    }
    return held;
  };
  // Twenty replacements with contents 'a' through 't', so the final read expects 't'.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(replace_file(path("p"), std::string(4096, static_cast<char>('a' + i))));
  EXPECT_EQ(*read_regular_file(path("p"), kMaxProjectFileBytes), std::string(4096, 't'));
  // Polls for up to 30 seconds, since the replaced files may be let go of after replace_file
  // returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (held_replaced() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(held_replaced(), 0);
}

// Repeated and trailing slashes are accepted, and existing folders and an empty path succeed. A
// file at the path gives "File exists"; a file partway down gives "Not a directory".
TEST_F(ProjectFs, CreateDirAll) {
  ASSERT_TRUE(create_dir_all(path("a/b//c/")));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_TRUE(create_dir_all(path("a/b")));  // already there
  EXPECT_TRUE(create_dir_all(""));

  ASSERT_TRUE(write_whole_file(path("file"), "x"));
  Result<void> onto_file = create_dir_all(path("file"));
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error().message, "File exists");
  Result<void> under_file = create_dir_all(path("file/sub/deeper"));
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "Not a directory");
}

// An empty folder reads as Empty and one with a file as NotEmpty. A regular file is CannotList,
// with the system message kept in os_message.
TEST_F(ProjectFs, LookIntoFolder) {
  using Status = FolderListing::Status;
  EXPECT_EQ(look_into_folder(dir_).status, Status::Empty);
  ASSERT_TRUE(write_whole_file(path("f"), ""));
  EXPECT_EQ(look_into_folder(dir_).status, Status::NotEmpty);
  FolderListing file = look_into_folder(path("f"));
  EXPECT_EQ(file.status, Status::CannotList);
  EXPECT_EQ(file.os_message, "Not a directory");
  EXPECT_TRUE(path_exists(path("f")));
  EXPECT_FALSE(path_exists(path("g")));
}

}  // namespace
}  // namespace tessaryn
