// The least a safe in-place edit must do: read the whole file, write the same bytes to a new
// file beside it, fsync it, and rename it over the file. The input buffer is advised for huge
// pages, as corvel-core's is, so that the comparison is of work and not of page faults.
//
//   safe_rewrite FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/memory.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: safe_rewrite FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
  char* data = static_cast<char*>(corvel::support::allocate_block(capacity));
  std::size_t size = 0;
  for (ssize_t n; (n = read(in, data + size, capacity - size)) > 0;) {
    size += static_cast<std::size_t>(n);
  }
  close(in);
  const std::string temp = path + ".safe-rewrite.tmp";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    std::perror(temp.c_str());
    return 1;
  }
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(out, data + done, size - done);
    if (n <= 0) {
      std::perror(temp.c_str());
      return 1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fchmod(out, info.st_mode & 07777) != 0 || fsync(out) != 0 || close(out) != 0 ||
      rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  corvel::support::free_block(data, capacity);
  return 0;
}
