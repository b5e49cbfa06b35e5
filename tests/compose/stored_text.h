// Test helper: puts body lines into textStore the way the loader leaves them
// (CR-terminated, totals counted) and makes sure partBuffer exists.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"
#include "input/text_loader.h"

struct StoredText {
  std::vector<std::string> lines;

  // Each line as given; a CR is appended to every line.
  void set(const std::vector<std::string>& texts) {
    lines.clear();
    for (const std::string& text : texts) lines.push_back(text + "\r");
    publish();
  }

  // Lines of the given lengths (CR included), filled with a letter per line.
  void setLengths(const std::vector<int>& lengths) {
    lines.clear();
    for (size_t i = 0; i < lengths.size(); i++)
      lines.push_back(std::string(size_t(lengths[i] - 1), char('a' + i % 26)) + "\r");
    publish();
  }

  void publish() {
    textStore.lineCount = int32_t(lines.size());
    textStore.totalLength = 0;
    textStore.nextLine = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      textStore.lines[i] = lines[i].data();
      textStore.lineLengths[i] = int32_t(lines[i].size());
      textStore.totalLength += int32_t(lines[i].size());
    }
  }
};

inline void ensurePartBuffer() {
  static std::vector<char> buffer(kPartBufferSize);
  if (!partBuffer) partBuffer = buffer.data();
  partLength = 0;
}
