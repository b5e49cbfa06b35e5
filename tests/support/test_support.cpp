/*
 * Gives tests temporary directories, whole-file reads and writes, and child processes with
 * captured output. A run forks, points the child's standard streams at files in a scratch
 * directory of its own, execs the program, waits for it and then reads those files back. The
 * scratch directory has to outlive these reads, and it is removed when the run returns. Files
 * rather than pipes hold the output, so a child that prints a lot cannot block on a full pipe.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, hence the
  // writable, NUL-terminated copy.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillox-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  path = buffer.data();
}

ScratchDir::~ScratchDir() {
  // The overload taking an error code reports failure without throwing, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since a negative char shifted right would index before the table. Byte 0x0A gives
  // digits[0] and digits[10], so "0A ".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

namespace {

// In the forked child: becomes program with args; never returns.
[[noreturn]] void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from the
  // test process, which exit would run and flush a second time.
  _exit(127);
}

int exitCodeOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(program, args, cwd, RunSetup{});
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunSetup& setup) {
  ScratchDir capture;
  std::string outPath = capture / "stdout", errPath = capture / "stderr", inPath = capture / "stdin";
  writeFile(inPath, setup.input);
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& entry : setup.env) {
      // Splits at the first equals sign: "A=b=c" sets A to "b=c", and "A=" sets it to the empty
      // string.
      size_t equals = entry.find('=');
      if (equals == std::string::npos)
        unsetenv(entry.c_str());
      else
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execProgram(program, args);
  }
  RunResult result;
  result.exitCode = exitCodeOf(pid);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

RunResult runProgramWithClosedOutput(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& cwd) {
  ScratchDir capture;
  std::string errPath = capture / "stderr";
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this test process does
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(pipeEnds[1], 1);
    dup2(err, 2);
    // Descriptor 1 keeps the writing end. A reading end left open here would count as a reader,
    // and the program's writes would not fail.
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execProgram(program, args);
  }
  // No reader is left: every write of the child to standard output fails.
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  RunResult result;
  result.exitCode = exitCodeOf(pid);
  result.err = readFile(errPath);
  return result;
}
