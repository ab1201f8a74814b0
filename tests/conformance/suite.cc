#include "suite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace corvel::conformance {
namespace {

// A leaf of the expected data is an object of exactly two strings, "type" and "value".
bool is_leaf(const Json& json) {
  if (json.type != Json::Type::Object || json.members.size() != 2) {
    return false;
  }
  const Json* type = json.find("type");
  const Json* value = json.find("value");
  return type != nullptr && value != nullptr && type->type == Json::Type::String &&
         value->type == Json::Type::String;
}

void collect(const Json& table, const std::string& prefix, std::vector<Reachable>& out) {
  for (const auto& [key, json] : table.members) {
    // A key path splits at every "." and drops empty pieces, so these keys cannot be named.
    if (key.empty() || key.find('.') != std::string::npos) {
      continue;
    }
    const std::string path = prefix.empty() ? key : prefix + "." + key;
    if (is_leaf(json)) {
      out.push_back(
          {Reachable::Kind::Leaf, path, json.find("type")->text, json.find("value")->text});
    } else if (json.type == Json::Type::Object) {
      out.push_back({Reachable::Kind::Table, path, "", ""});
      collect(json, path, out);
    } else if (json.type == Json::Type::Array) {
      out.push_back({Reachable::Kind::Array, path, "", ""});
    }
  }
}

// Reads everything from both pipes until the child has closed them.
void drain(int out_fd, int err_fd, BinaryRun& run) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::filesystem::path suite_dir() {
  return CORVEL_TOML_TEST_DIR;
}

std::string suite_missing() {
  return "the toml-test suite is not at " + suite_dir().string() +
         " (set CORVEL_TOML_TEST_DIR to its folder)";
}

std::vector<std::filesystem::path> toml_files(std::string_view folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  const std::filesystem::path root = suite_dir() / folder;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".toml") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string suite_name(const std::filesystem::path& file) {
  return file.lexically_relative(suite_dir()).string();
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    char32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

BinaryRun run_binary(const std::vector<std::string>& args) {
  BinaryRun run;
  std::vector<std::string> all = {CORVEL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.status = 127;
    return run;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    run.status = 127;
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    run.status = 127;
    return run;
  }
  drain(out_pipe[0], err_pipe[0], run);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(wait_status)) {
    run.signal = WTERMSIG(wait_status);
  } else {
    run.status = WEXITSTATUS(wait_status);
  }
  return run;
}

std::vector<Reachable> reachable(const Json& root) {
  std::vector<Reachable> out;
  collect(root, "", out);
  return out;
}

}  // namespace corvel::conformance
