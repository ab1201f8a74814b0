// The branches of reading and replacing a file, driven through a double of the system calls
// that fails one chosen call: whatever fails, the old file stays whole or the new text is
// whole in its place, no temporary file or descriptor is left, and the failure reads as the
// command prints it.
#include "files/file_rewrite.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "faulty_system.h"
#include "files/platform.h"
#include "gtest/gtest.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;
using files::EditedFile;
using files::FileText;
using files::SystemError;

constexpr std::string_view kOld = "a = 1\n";
constexpr std::string_view kNew = "a = 1\nb = 2\n";
constexpr mode_t kMode = 0640;

// The descriptors this process holds.
std::size_t descriptors() {
  std::error_code ignored;
  const fs::directory_iterator entries("/proc/self/fd", ignored);
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
  return info;
}

// The message of a failed result, or "" for success.
template <typename T>
std::string message(const Result<T, SystemError>& result) {
  return result.ok() ? "" : files::describe(result.error());
}

// The new text handed over as a patch hands it: in pieces.
files::NewText text_of(std::string_view text) {
  return [text](const std::function<void(std::string_view)>& sink) {
    const std::size_t half = text.size() / 2;
    sink(text.substr(0, half));
    sink(text.substr(half));
    return text.size();
  };
}

class FileRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::path(::testing::TempDir()) / "corvel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void fresh() {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view text, mode_t mode = kMode) const {
    std::ofstream(path(name), std::ios::binary) << text;
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.insert(entry.path().filename());
    }
    return out;
  }
  // Puts a new file in place of `name`, as a concurrent edit would.
  void replace_by_rename(std::string_view name, std::string_view text) const {
    write("concurrent.tmp", text);
    ASSERT_EQ(rename(path("concurrent.tmp").c_str(), path(name).c_str()), 0);
  }
  // Whether another edit would have to wait for the lock on `name`.
  bool locked(std::string_view name) const {
    const files::Fd fd(files::real_system_calls(),
                       ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC));
    return flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }
  // Makes the file longer, as a reservation of room that fails part-way may.
  void grow(std::string_view name) const {
    ASSERT_EQ(truncate(path(name).c_str(), 4096), 0) << strerror(errno);
  }
  void aim_link(std::string_view link, std::string_view target) const {
    unlink(path(link).c_str());
    ASSERT_EQ(symlink(std::string(target).c_str(), path(link).c_str()), 0);
  }

  std::string dir_;
};

enum class Start {
  Alone,       // config.toml holds the old text
  HardLinked,  // and other.toml is a second name of it
  Missing,     // there is no config.toml
};

// Where the new text ends up.
enum class Lands {
  Renamed,    // in a new file renamed over the old one
  InPlace,    // in the old file, overwritten
  Nowhere,    // the old file stays whole, or stays missing
  Untouched,  // the text is the old one: the file keeps its inode and times
};

struct ReplaceCase {
  std::string_view name;
  Start start;
  std::vector<Fault> faults;
  std::string_view message;  // what the command prints, "" for success
  Lands lands;
  std::string_view new_text = kNew;
};

// The calls of a replace, by their order of kind, are for a file that exists alone: Open 1 the
// directory, 2 the file for writing, 3 the unnamed new file, 4 the directory to sync it (or the
// named new file where the unnamed one failed); Fstat 1 the new file; Pwrite from 1 its text;
// Fsync 1 the new file, 2 the directory; Close 1 the new file before its rename; a refused
// rename's writes in place follow the new file's two. For a hard-linked file Open 2 is the last
// open and the writes and Fsync 1 are the old file's; for a missing one Open 2 is the unnamed
// new file and Open 3 reads the creation mask.
TEST_F(FileRewrite, ReplaceLeavesTheOldFileWholeOrTheNewOneInPlace) {
  if (const files::Fd unnamed(files::real_system_calls(),
                              ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      !unnamed.valid()) {
    GTEST_SKIP() << "the calls are counted as they go where the file system makes unnamed "
                    "files, which the one under "
                 << dir_ << " does not: " << strerror(errno);
  }
  const auto other_owner = [](struct stat& info) { ++info.st_uid; };
  const std::set<std::string> only_the_file = {"config.toml"};
  const ReplaceCase cases[] = {
      {"no failure", Start::Alone, {}, "", Lands::Renamed},
      {"no room for the new file's text",
       Start::Alone,
       {{.call = Call::Pwrite, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"text cut short, then no room",
       Start::Alone,
       {{.call = Call::Pwrite, .most = 3}, {.call = Call::Pwrite, .nth = 2, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"a write takes nothing",
       Start::Alone,
       {{.call = Call::Pwrite, .most = 0}},
       "failed to write whole buffer",
       Lands::Nowhere},
      {"interrupted and partial writes go on",
       Start::Alone,
       {{.call = Call::Pwrite, .error = EINTR},
        {.call = Call::Pwrite, .nth = Fault::kEvery, .most = 2}},
       "",
       Lands::Renamed},
      {"no room to sync the new file",
       Start::Alone,
       {{.call = Call::Fsync, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"closing the new file reports a lost write",
       Start::Alone,
       {{.call = Call::Close, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::Nowhere},
      {"no room for the rename",
       Start::Alone,
       {{.call = Call::Renameat, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"rename across file systems: written in place",
       Start::Alone,
       {{.call = Call::Renameat, .error = EXDEV}},
       "",
       Lands::InPlace},
      {"a mount point of its own: written in place once the new file is gone",
       Start::Alone,
       {{.call = Call::Renameat, .error = EBUSY},
        {.call = Call::Fallocate, .before = [&] { EXPECT_EQ(names(), only_the_file); }}},
       "",
       Lands::InPlace},
      {"a mount point of its own, no room midway: the old text is put back",
       Start::Alone,
       {{.call = Call::Renameat, .error = EBUSY},
        {.call = Call::Fallocate, .error = EOPNOTSUPP},
        {.call = Call::Pwrite, .nth = 3, .most = 4},
        {.call = Call::Pwrite, .nth = 4, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere,
       "b = 2\na = 1\n"},
      {"the rename is done but the directory cannot be synced",
       Start::Alone,
       {{.call = Call::Fsync, .nth = 2, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::Renamed},
      {"a directory that cannot sync",
       Start::Alone,
       {{.call = Call::Fsync, .nth = 2, .error = EINVAL}},
       "",
       Lands::Renamed},
      {"a directory that may not be read to sync it",
       Start::Alone,
       {{.call = Call::Open, .nth = 4, .error = EACCES}},
       "",
       Lands::Renamed},
      {"the directory may no longer be searched",
       Start::Alone,
       {{.call = Call::Open, .error = EACCES}},
       "Permission denied (os error 13)",
       Lands::Nowhere},
      {"the file may no longer be written",
       Start::Alone,
       {{.call = Call::Open, .nth = 2, .error = EACCES}},
       "Permission denied (os error 13)",
       Lands::Nowhere},
      {"no right to write, no change",
       Start::Alone,
       {{.call = Call::Open, .nth = 2, .error = EACCES}},
       "",
       Lands::Untouched,
       kOld},
      {"no change", Start::Alone, {}, "", Lands::Untouched, kOld},
      {"no unnamed files",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = EOPNOTSUPP}},
       "",
       Lands::Renamed},
      {"the unnamed file refused, the named one made",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = EACCES}},
       "",
       Lands::Renamed},
      {"the temporary's first names taken",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = EOPNOTSUPP},
        {.call = Call::Open, .nth = 4, .error = EEXIST},
        {.call = Call::Open, .nth = 5, .error = EEXIST}},
       "",
       Lands::Renamed},
      {"no new file may be made beside it",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = EACCES},
        {.call = Call::Open, .nth = 4, .error = EACCES}},
       "",
       Lands::InPlace},
      {"a read-only file system for the new file",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = EROFS},
        {.call = Call::Open, .nth = 4, .error = EROFS}},
       "",
       Lands::InPlace},
      {"no room for a new file",
       Start::Alone,
       {{.call = Call::Open, .nth = 3, .error = ENOSPC},
        {.call = Call::Open, .nth = 4, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      // Open 4 is then the directory's, which may fail; a named new file would fail to be made.
      {"the unnamed file named through /proc",
       Start::Alone,
       {{.call = Call::Linkat, .error = ENOENT}, {.call = Call::Open, .nth = 4, .error = EACCES}},
       "",
       Lands::Renamed},
      {"the unnamed file cannot be named: a named one serves",
       Start::Alone,
       {{.call = Call::Linkat, .nth = Fault::kEvery, .error = ENOENT}},
       "",
       Lands::Renamed},
      {"the unnamed file's first name taken",
       Start::Alone,
       {{.call = Call::Linkat, .error = EEXIST}, {.call = Call::Open, .nth = 4, .error = EACCES}},
       "",
       Lands::Renamed},
      {"no room to name the unnamed file, nor for a named one",
       Start::Alone,
       {{.call = Call::Linkat, .nth = Fault::kEvery, .error = ENOSPC},
        {.call = Call::Open, .nth = 4, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"the new file's status cannot be read",
       Start::Alone,
       {{.call = Call::Fstat, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::Nowhere},
      {"the owner cannot be given to the new file",
       Start::Alone,
       {{.call = Call::Fstat, .reported = other_owner}, {.call = Call::Fchown, .error = EPERM}},
       "",
       Lands::InPlace},
      {"the attributes cannot be listed",
       Start::Alone,
       {{.call = Call::Flistxattr, .error = EPERM}},
       "",
       Lands::InPlace},
      {"a file system without attributes",
       Start::Alone,
       {{.call = Call::Flistxattr, .nth = Fault::kEvery, .error = ENOTSUP}},
       "",
       Lands::Renamed},
      {"the permission bits cannot be set",
       Start::Alone,
       {{.call = Call::Fchmod, .error = EPERM}},
       "Operation not permitted (os error 1)",
       Lands::Nowhere},
      {"hard-linked, written in place", Start::HardLinked, {}, "", Lands::InPlace},
      {"hard-linked, no change", Start::HardLinked, {}, "", Lands::Untouched, kOld},
      {"in place, no room to grow",
       Start::HardLinked,
       {{.call = Call::Fallocate, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"in place, no room after part of it was reserved",
       Start::HardLinked,
       {{.call = Call::Fallocate, .error = ENOSPC, .before = [&] { grow("config.toml"); }}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"in place, no fallocate",
       Start::HardLinked,
       {{.call = Call::Fallocate, .error = EOPNOTSUPP}, {.call = Call::Pwrite, .most = 3}},
       "",
       Lands::InPlace},
      {"in place, no room midway: the old text is put back",
       Start::HardLinked,
       {{.call = Call::Fallocate, .error = EOPNOTSUPP},
        {.call = Call::Pwrite, .most = 4},
        {.call = Call::Pwrite, .nth = 2, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere,
       "b = 2\na = 1\n"},
      {"in place, a failure midway after room was reserved",
       Start::HardLinked,
       {{.call = Call::Pwrite, .most = 4}, {.call = Call::Pwrite, .nth = 2, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::Nowhere,
       "b = 2\na = 1\n"},
      {"in place, a write takes nothing",
       Start::HardLinked,
       {{.call = Call::Pwrite, .most = 0}},
       "failed to write whole buffer",
       Lands::Nowhere},
      {"in place, the shorter text cannot be cut to size",
       Start::HardLinked,
       {{.call = Call::Ftruncate, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::Nowhere,
       "b\n"},
      {"in place, shorter", Start::HardLinked, {}, "", Lands::InPlace, "b\n"},
      {"in place, the sync fails after the write",
       Start::HardLinked,
       {{.call = Call::Fsync, .error = EIO}},
       "Input/output error (os error 5)",
       Lands::InPlace},
      {"new file", Start::Missing, {}, "", Lands::Renamed},
      {"new file, no room",
       Start::Missing,
       {{.call = Call::Pwrite, .error = ENOSPC}},
       "No space left on device (os error 28)",
       Lands::Nowhere},
      {"new file, the directory may not be written",
       Start::Missing,
       {{.call = Call::Open, .nth = 2, .error = EACCES},
        {.call = Call::Open, .nth = 3, .error = EACCES}},
       "Permission denied (os error 13)",
       Lands::Nowhere},
      {"new file, the rename refused",
       Start::Missing,
       {{.call = Call::Renameat, .error = EBUSY}},
       "Device or resource busy (os error 16)",
       Lands::Nowhere},
      {"new file, the creation mask read the old way",
       Start::Missing,
       {{.call = Call::Open, .nth = 3, .error = ENOENT}},
       "",
       Lands::Renamed},
      {"new file, the permission bits cannot be set",
       Start::Missing,
       {{.call = Call::Fchmod, .error = EPERM}},
       "Operation not permitted (os error 1)",
       Lands::Nowhere},
  };
  const mode_t mask = umask(0);
  umask(mask);
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::set<std::string> expected_names;
    if (c.start != Start::Missing) {
      write("config.toml", kOld);
      expected_names.insert("config.toml");
    }
    if (c.start == Start::HardLinked) {
      ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
      expected_names.insert("other.toml");
    }
    struct stat before {};
    if (c.start != Start::Missing) {
      before = status_of(path("config.toml"));
    }
    const std::size_t held = descriptors();
    {
      FaultySystem system;
      Result<EditedFile, SystemError> file = EditedFile::open(path("config.toml"), system);
      ASSERT_TRUE(file.ok()) << message(file);
      for (const Fault& fault : c.faults) {
        system.add(fault);
      }
      EXPECT_EQ(message(file.value().replace(text_of(c.new_text))), c.message);
    }
    EXPECT_EQ(descriptors(), held);
    if (c.lands == Lands::Nowhere) {
      EXPECT_EQ(read("config.toml"),
                c.start == Start::Missing ? std::nullopt : std::optional<std::string>(kOld));
    } else {
      EXPECT_EQ(read("config.toml"), c.new_text);
      expected_names.insert("config.toml");
    }
    EXPECT_EQ(names(), expected_names);
    if (c.start == Start::HardLinked) {
      EXPECT_EQ(read("other.toml"), read("config.toml"));
    }
    if (c.lands == Lands::Nowhere) {
      continue;
    }
    const struct stat after = status_of(path("config.toml"));
    EXPECT_EQ(after.st_mode & 07777, c.start == Start::Missing ? 0666 & ~mask : kMode);
    if (c.start != Start::Missing) {
      EXPECT_EQ(after.st_ino == before.st_ino, c.lands != Lands::Renamed);
    }
    if (c.lands == Lands::Untouched) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
}

// The edit goes to the file that was read and locked, the link's target then, even where the
// link is aimed elsewhere before the new text is in place; the link stays a link.
TEST_F(FileRewrite, ReplaceWritesTheFileThatWasReadWhenTheLinkChanges) {
  const struct {
    std::string_view name;
    Call call;
    bool hard_linked;
  } cases[] = {
      {"swapped before the rename", Call::Renameat, false},
      {"swapped before the write in place", Call::Pwrite, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write("a.toml", kOld);
    write("b.toml", "b = 0\n");
    aim_link("config.toml", "a.toml");
    if (c.hard_linked) {
      ASSERT_EQ(link(path("a.toml").c_str(), path("other.toml").c_str()), 0);
    }
    FaultySystem system;
    Result<EditedFile, SystemError> file = EditedFile::open(path("config.toml"), system);
    ASSERT_TRUE(file.ok()) << message(file);
    ASSERT_EQ(file.value().text(), kOld);
    system.add({.call = c.call, .before = [&] { aim_link("config.toml", "b.toml"); }});
    EXPECT_EQ(message(file.value().replace(text_of(kNew))), "");
    EXPECT_EQ(read("a.toml"), kNew);
    EXPECT_EQ(read("b.toml"), "b = 0\n");
    EXPECT_EQ(fs::read_symlink(path("config.toml")), "b.toml");
    std::set<std::string> expected = {"a.toml", "b.toml", "config.toml"};
    if (c.hard_linked) {
      expected.insert("other.toml");
    }
    EXPECT_EQ(names(), expected);
  }
}

struct OpenCase {
  std::string_view name;
  std::vector<Fault> faults;
  std::string_view message;              // "" for success
  std::optional<std::string_view> text;  // what is read; std::nullopt for a missing file
  bool locked = true;  // the file, or its directory while it is missing, is locked once open
};

// Opening for an edit: each pass locks what the path names now, and a failure of any call reads
// as the command prints it. config.toml is a link to a.toml, which holds the old text. Stat 1
// looks at the link's directory for its sticky bit; Stat 2 checks that the path still names the
// file opened (or, while it is missing, that it still names nothing).
TEST_F(FileRewrite, OpenLocksAndReadsWhatThePathNamesNow) {
  const auto larger = [](struct stat& info) { info.st_size = 1; };
  const OpenCase cases[] = {
      {"no failure", {}, "", kOld},
      {"an interrupted lock is waited for again",
       {{.call = Call::Flock, .error = EINTR}},
       "",
       kOld},
      {"a file system that cannot lock", {{.call = Call::Flock, .error = ENOLCK}}, "", kOld, false},
      {"the link cannot be read",
       {{.call = Call::Readlink, .error = EIO}},
       "Input/output error (os error 5)",
       std::nullopt},
      {"the file may not be read",
       {{.call = Call::Open, .error = EACCES}},
       "Permission denied (os error 13)",
       std::nullopt},
      {"its status cannot be read",
       {{.call = Call::Fstat, .error = EIO}},
       "Input/output error (os error 5)",
       std::nullopt},
      {"a read fails",
       {{.call = Call::Read, .error = EIO}},
       "Input/output error (os error 5)",
       std::nullopt},
      {"reads in short pieces", {{.call = Call::Read, .nth = Fault::kEvery, .most = 2}}, "", kOld},
      {"an interrupted read goes on", {{.call = Call::Read, .error = EINTR}}, "", kOld},
      {"the file grew since its status", {{.call = Call::Fstat, .reported = larger}}, "", kOld},
      {"replaced by a concurrent edit after the open",
       {{.call = Call::Stat, .nth = 2, .before = [&] { replace_by_rename("a.toml", "a = 2\n"); }}},
       "",
       "a = 2\n"},
      {"the link aimed elsewhere before the file is locked",
       {{.call = Call::Flock, .before = [&] { aim_link("config.toml", "b.toml"); }}},
       "",
       kOld},
      {"removed by a concurrent edit after the open",
       {{.call = Call::Stat, .nth = 2, .before = [&] { unlink(path("a.toml").c_str()); }}},
       "",
       std::nullopt},
      {"made by a concurrent edit while missing",
       {{.call = Call::Open, .error = ENOENT},
        {.call = Call::Stat, .nth = 2, .before = [&] { replace_by_rename("a.toml", "a = 3\n"); }}},
       "",
       "a = 3\n"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write("a.toml", kOld);
    write("b.toml", "b = 0\n");
    aim_link("config.toml", "a.toml");
    const std::size_t held = descriptors();
    {
      FaultySystem system;
      for (const Fault& fault : c.faults) {
        system.add(fault);
      }
      const Result<EditedFile, SystemError> file = EditedFile::open(path("config.toml"), system);
      EXPECT_EQ(message(file), c.message);
      if (file.ok()) {
        EXPECT_EQ(file.value().exists(), c.text.has_value());
        EXPECT_EQ(file.value().text(), c.text.value_or(""));
        EXPECT_EQ(locked(c.text ? "a.toml" : "."), c.locked);
      }
    }
    EXPECT_EQ(descriptors(), held);
  }
}

// Reads for get and writes of printed text go on through interrupted and partial calls, and
// give the command's message where they fail.
TEST_F(FileRewrite, ReadsAndWritesWholeTexts) {
  const std::string text(100, 'x');
  const struct {
    std::string_view name;
    Fault fault;
    std::string_view message;
  } cases[] = {
      {"read in pieces", {.call = Call::Read, .nth = Fault::kEvery, .most = 7}, ""},
      {"read interrupted", {.call = Call::Read, .error = EINTR}, ""},
      {"read fails",
       {.call = Call::Read, .nth = 2, .error = EIO},
       "Input/output error (os error 5)"},
      {"lock interrupted", {.call = Call::Flock, .error = EINTR}, ""},
      {"written in pieces", {.call = Call::Write, .nth = Fault::kEvery, .most = 7}, ""},
      {"write interrupted", {.call = Call::Write, .error = EINTR}, ""},
      {"write takes nothing", {.call = Call::Write, .most = 0}, "failed to write whole buffer"},
      {"reader gone", {.call = Call::Write, .error = EPIPE}, "Broken pipe (os error 32)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write("in.toml", text);
    FaultySystem system;
    system.add(c.fault);
    const Result<FileText, SystemError> read_back =
        files::read_file(path("in.toml").c_str(), system);
    if (c.fault.call != Call::Write) {
      EXPECT_EQ(message(read_back), c.message);
      if (read_back.ok()) {
        EXPECT_EQ(read_back.value().view(), text);
      }
      continue;
    }
    const files::Fd out(files::real_system_calls(),
                        open(path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    const Result<void, SystemError> written = files::write_all(out.get(), text, system);
    EXPECT_EQ(message(written), c.message);
    if (written.ok()) {
      EXPECT_EQ(read("out"), text);
    }
  }
}

}  // namespace
}  // namespace corvel::test
