// Converting between a message as the library receives it (the 238-byte
// header record, a control block, the text) and the bytes of a stored *.MSG
// file, and back for reading.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"

// "DD Mon YY  HH:MM:SS" for a DOS date stamp (date word, then time word).
// A month outside 1-12 is written as "Jan" so the string keeps its form.
std::string fidoDateString(const uint8_t dosStamp[4]);

// The DOS date stamp for a "DD Mon YY  HH:MM:SS" string (years 80-99 are
// 1980-1999, 00-79 are 2000-2079). False when the text has another form.
bool parseFidoDate(const char* text, uint8_t dosStamp[4]);

// The whole file: header, in netmail the INTL/FMPT/TOPT lines built from the
// header, one line per control piece (in netmail without INTL/FMPT/TOPT
// pieces, which the header decides), the text and one NUL.
std::string buildStoredMessage(const MessageHeader& header, const std::string& control,
                               const std::string& text, bool netmail);

// Reads a stored file back into *out (number left alone). The text ends at
// the first NUL or at the end of the file. False when shorter than the header.
bool parseStoredMessage(const std::string& bytes, bool netmail, StoredMessage* out);
