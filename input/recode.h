// Converting the posting's text from the charset its files are written in
// (TextCharset:) into the charset the area keeps (Charset:, -R): the body,
// the names, the subject and the origin, before anything is planned, so that
// parts are measured in the bytes that are stored.
#pragma once

#include <string>

#include "platform/status.h"

// What recodePosting found, for the dry run.
struct RecodeReport {
  std::string textCharset;    // FTS-5003 identifier; empty when not set
  std::string storedCharset;  // FTS-5003 identifier; empty when not set
  bool converted = false;     // false: the bytes pass through unchanged
};

// Converts textStore and the text fields of the settings in place, and says
// in *report which charsets it found and whether it converted. Without
// TextCharset: or without Charset: the bytes pass through; a UTF-8 area then
// only loses the half characters that cuts to a field's limit leave.
// Fails before anything is written:
//   code notFound - a charset neither the table nor the C library knows,
//                   or one that does not keep ASCII as it is;
//   code invalid  - a character the area's charset cannot hold, or bytes
//                   that are no character of the text charset, unless
//                   ReplaceChar: is set (then a warning on standard error);
//   code noMemory - a converted line cannot be stored.
// The reason names the file (or field), the line and the column.
// With body false only the fields are converted: the text of a post into
// several areas is converted once, each area's origin for its own post.
Status recodePosting(RecodeReport* report, bool body = true);
