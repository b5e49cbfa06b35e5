// The three text readers on any file contents: the text loader, the
// configuration file and the origin file. Whatever the bytes, a load ends,
// and a successful one keeps the text store's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/config_files.h"
#include "input/control_line.h"
#include "input/input_findings.h"
#include "input/text_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    silenceConsole();
    return true;
  }();
  (void)ready;
  const std::string dir = fuzzDirectory();
  writeBytes(dir + "/text.txt", data, size);
  writeBytes(dir + "/ORIGIN", data, size);

  resetSettings();
  resetTextStore();
  settings.textPath = dir + "/text.txt";
  settings.configPath = dir + "/text.txt";
  settings.areaPath = dir;
  InputFindings findings;
  (void)readConfigFile(&findings);  // any outcome will do; the loader must hold up after it
  if (loadText(&findings).ok()) {
    if (textStore.lineCount < 1 || textStore.lineCount > kMaxTextLines) std::abort();
    int32_t total = 0;
    for (int32_t i = 0; i < textStore.lineCount; i++) {
      size_t length = std::strlen(textStore.lines[i]);
      if (length < 1 || length > 256 || textStore.lines[i][length - 1] != '\r') std::abort();
      total += int32_t(length);
    }
    if (total != textStore.totalLength) std::abort();
  }
  settings.originText[0] = '\0';
  // Whether the origin file is there or not, the origin must stay in its field.
  (void)readOriginFile(parseAreaSpec(settings.areaPath));
  if (std::strlen(settings.originText) > size_t(kOriginLimit)) std::abort();
  resetTextStore();
  return 0;
}
