// An independent reading of a Squish base for judging repairs, written from
// the format tables (base header, frame header, index record, message
// header) and sharing no code with the library. It reads the raw bytes of
// the two files as two kinds of reader would: one that follows the index
// records the header counts, one that walks the message chain from its
// first frame. A walker then checks that every byte from the base header
// to the end of the frames lies in a frame of the message chain or of the
// free chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReaderMessage {
  uint32_t at = 0;                // frame offset
  std::string to, subject, text;  // text: control block, then body, each up to its NUL or length
  bool operator==(const ReaderMessage& o) const { return to == o.to && subject == o.subject && text == o.text; }
  std::string key() const { return subject + "|" + to + "|" + text; }
};

struct ReaderScan {
  std::vector<ReaderMessage> byIndex;  // read through index records 1..num_msg, in order, up to the first that fails
  std::vector<ReaderMessage> byChain;  // read along the chain from begin_frame, in order
  // The messages either reader reads, each once, by key.
  std::vector<std::string> readable() const;
};

ReaderScan readAsReaders(const std::string& sqd, const std::string& sqi);

// Problems found by walking the frames from byte 256 to end_frame; empty
// when they tile that space and each belongs to the message chain or the
// free chain ("bytes 0x100..0x637 belong to no frame of either chain").
std::vector<std::string> walkFrameOwnership(const std::string& sqd);
