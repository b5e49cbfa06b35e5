// A JAM base judged by the JAM document alone (JAM-001, as summed up in
// the project's format notes), without the library: the tests' own reader of
// the files, so that the library cannot pass by agreeing with itself.
//   - the .jhr starts with the 1024-byte fixed header and its signature;
//   - header records follow one another from byte 1024, each "JAM\0" and
//     76 bytes plus SubfieldLen, with nothing else between them;
//   - every index record (8 bytes; both fields 0xFFFFFFFF = no message)
//     names the start of one of those headers, whose MessageNumber is
//     BaseMsgNum + its position and whose text lies inside the .jdt;
//   - every header no index record names is marked deleted (0x80000000);
//   - ActiveMsgs counts the named headers not marked deleted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct JamDocument {
  std::vector<std::string> faults;  // what breaks the rules above
  // number -> "subject|text" of every message a reader lists: a whole
  // index record naming a header not marked deleted.
  std::map<uint32_t, std::string> messages;
};

// settled: the base as a finished writer leaves it. Not settled: the base
// at the moment a power cut may have stopped a writer, which may leave the
// last header cut short at the end of the .jhr, the last index record cut
// short at the end of the .jdx, and ActiveMsgs not yet counted; nothing else.
JamDocument checkJamDocument(const std::string& base, bool settled);
