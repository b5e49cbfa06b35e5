// Helpers shared by the tests: scratch directories, files, and running the
// built programs as a user would.
#pragma once

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp); removed with its contents when
// the ScratchDir goes out of scope.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);  // empty when missing
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);  // like mkdir -p
// The names in a directory, sorted; none when it cannot be listed.
std::vector<std::string> namesIn(const std::string& dir);

// Bytes as hex pairs ("0A FF "), so that a failed comparison of byte
// strings shows every byte and where the two part.
std::string hexBytes(const std::string& bytes);
#define EXPECT_BYTES(expected, actual) EXPECT_EQ(hexBytes(expected), hexBytes(actual))

struct RunResult {
  int exitCode = -1;  // -1: killed by a signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs program with args (argv[1..]) in directory cwd (current when empty),
// standard input empty.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "");

// More for a run: environment changes ("NAME=value" sets, a bare "NAME"
// removes) and the bytes standard input delivers.
struct RunSetup {
  std::vector<std::string> env;
  std::string input;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunSetup& setup);
// As runProgram, with standard output a pipe whose reading end is already
// closed (a console piped into something that quit), SIGPIPE at its default.
RunResult runProgramWithClosedOutput(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& cwd = "");

// The built binaries.
inline std::string quilloxBinary() { return QUILLOX_BIN; }
inline std::string quilloxAreaBinary() { return QUILLOX_AREA_BIN; }
