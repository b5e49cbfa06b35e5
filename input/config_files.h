// The configuration file and the area's origin file.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/status.h"

struct InputFindings;

// Applies the control lines of settings.configPath; its refused values and
// warnings go into *findings. A file that cannot be opened completes the
// console line with "(Not found)" and returns the open failure (code
// notFound when it does not exist: the run decides whether a missing file
// is an error); one that fails while being read returns that.
Status readConfigFile(InputFindings* findings);

// Where the configuration is kept when -C names none: $QUILLOX_CONFIG when
// set (named like -C, so it must exist), else the first file found of
// configCandidates. None found: besideProgram.
constexpr const char* kSystemConfigPath = "/etc/quillox.cfg";
std::string searchConfigFile(const std::string& besideProgram);

// The places searched, in order: besideProgram (Quillox.Cfg in the
// program's directory), ${XDG_CONFIG_HOME:-~/.config}/quillox/quillox.cfg,
// /etc/quillox.cfg.
std::vector<std::string> configCandidates(const std::string& besideProgram);

// The origin file of the area, as its format names it (beside a base, or in
// the directory).
std::string originFilePath(const AreaSpec& area);

// Only the first line counts. Ok when the file was read (originText replaced,
// possibly by an empty text); code notFound (or another open failure) when it
// cannot be opened, and the reason of a read error when reading fails.
Status readOriginFile(const AreaSpec& area);
