// The floor under a *.MSG post of many parts: how long this file system
// takes to make N small files durable, in four ways.
//   in turn    write each file and fsync it before the next (one journal
//              commit per file)
//   threads    write all files, then fsync them from 16 threads at once
//              (the journal groups the commits)
//   syncfs     write all files, then one syncfs on their file system
//   none       write all files, no sync at all
//   syncfs+fsync   write all files, one syncfs, then fsync each file in turn
//              (each file's own error is known; the fsyncs find clean files)
//   syncfs+rename  write all files under temporary names, one syncfs, then
//              rename each to its number without replacing: what a *.MSG
//              post must do, since a part gets its number only once whole
//              on disk (the fair floor for a post)
// Every way that syncs also fsyncs the directory once at the end.
// Usage: bench_msg_floor [dir [count [bytes [way]]]]   (default: $QUILLOX_BENCH_DIR
// or /tmp, 5000 files of 856 bytes, the size of a part at -S1, every way)
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::string fileName(const std::string& dir, int i) { return dir + "/" + std::to_string(i + 1) + ".msg"; }
std::string tempName(const std::string& dir, int i) { return dir + "/quillox-" + std::to_string(i + 1) + ".tmp"; }

void writeFile(const std::string& path, const std::vector<char>& bytes, bool sync) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die(path);
  if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) die(path);
  if (sync && fsync(fd) != 0) die(path);
  if (close(fd) != 0) die(path);
}

void syncPath(const std::string& path, bool wholeFileSystem) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  if ((wholeFileSystem ? syncfs(fd) : fsync(fd)) != 0) die(path);
  close(fd);
}

void writeAll(const std::string& dir, int count, const std::vector<char>& bytes, bool sync, bool temporary) {
  for (int i = 0; i < count; i++) writeFile(temporary ? tempName(dir, i) : fileName(dir, i), bytes, sync);
}

void renameAll(const std::string& dir, int count) {
  for (int i = 0; i < count; i++) {
    std::string from = tempName(dir, i), to = fileName(dir, i);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) die(to);
  }
}

void fsyncInParallel(const std::string& dir, int count) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) syncPath(fileName(dir, i), false);
    });
  for (std::thread& thread : threads) thread.join();
}

double run(const std::string& dir, const std::string& way, int count, const std::vector<char>& bytes) {
  auto start = std::chrono::steady_clock::now();
  if (way == "in turn") {
    writeAll(dir, count, bytes, true, false);
  } else {
    bool renamed = way == "syncfs+rename";
    writeAll(dir, count, bytes, false, renamed);
    if (way == "threads") fsyncInParallel(dir, count);
    if (way != "threads" && way != "none") syncPath(dir, true);
    if (way == "syncfs+fsync")
      for (int i = 0; i < count; i++) syncPath(fileName(dir, i), false);
    if (renamed) renameAll(dir, count);
  }
  if (way != "none") syncPath(dir, false);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

void removeAll(const std::string& dir, int count) {
  for (int i = 0; i < count; i++) unlink(fileName(dir, i).c_str());
  rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("QUILLOX_BENCH_DIR");
  std::string parent = argc > 1 ? argv[1] : (env && *env ? env : "/tmp");
  int count = argc > 2 ? std::atoi(argv[2]) : 5000;
  int size = argc > 3 ? std::atoi(argv[3]) : 856;
  if (count <= 0 || size <= 0) {
    std::fprintf(stderr, "usage: %s [dir [count [bytes [way]]]]\n", argv[0]);
    return 2;
  }
  std::vector<char> bytes(size_t(size), 'x');
  std::printf("%d files of %d bytes under %s\n", count, size, parent.c_str());
  for (const char* way : {"in turn", "threads", "syncfs", "none", "syncfs+fsync", "syncfs+rename"}) {
    if (argc > 4 && std::string(argv[4]) != way) continue;
    std::string dir = parent + "/quillox-floor-XXXXXX";
    if (!mkdtemp(dir.data())) die(dir);
    sync();  // start each way from a clean journal
    double ms = run(dir, way, count, bytes);
    std::printf("  %-14s %10.1f ms\n", way, ms);
    std::fflush(stdout);
    removeAll(dir, count);
  }
  return 0;
}
