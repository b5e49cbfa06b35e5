// Layout of a FidoNet Type 2+ packet (.pkt): a 58-byte header, packed
// messages one after another, and a two-byte terminator. Numbers are
// little-endian u16 unless noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillox_version.h"

namespace pkt {

// ---- packet header
constexpr size_t kOrigNode = 0;  // of the packet's sender
constexpr size_t kDestNode = 2;
constexpr size_t kYear = 4;   // full year, e.g. 2026
constexpr size_t kMonth = 6;  // 0-11
constexpr size_t kDay = 8;    // 1-31
constexpr size_t kHour = 10;
constexpr size_t kMinute = 12;
constexpr size_t kSecond = 14;
constexpr size_t kBaud = 16;        // obsolete, 0
constexpr size_t kPacketType = 18;  // 2
constexpr size_t kOrigNet = 20;     // 0xFFFF when the sender is a point (net in kAuxNet)
constexpr size_t kDestNet = 22;
constexpr size_t kProductLow = 24;     // u8, low byte of the product code
constexpr size_t kRevisionMajor = 25;  // u8
constexpr size_t kPassword = 26;       // 8 bytes, NUL-padded, not necessarily terminated
constexpr size_t kPasswordSize = 8;
constexpr size_t kQOrigZone = 34;  // copy of the origin zone for older readers
constexpr size_t kQDestZone = 36;
constexpr size_t kAuxNet = 38;          // the point sender's real net, else 0
constexpr size_t kCapabilityCopy = 40;  // capability word, byte-swapped
constexpr size_t kProductHigh = 42;     // u8
constexpr size_t kRevisionMinor = 43;   // u8
constexpr size_t kCapability = 44;      // capability word
constexpr size_t kOrigZone = 46;
constexpr size_t kDestZone = 48;
constexpr size_t kOrigPoint = 50;
constexpr size_t kDestPoint = 52;
constexpr size_t kProductData = 54;  // 4 bytes, ours are 0
constexpr size_t kHeaderSize = 58;

constexpr uint16_t kType2 = 2;
constexpr uint16_t kCapabilityType2Plus = 0x0001;
constexpr uint16_t kPointNet = 0xFFFF;

// Our product code, chosen here, not taken from the FTSC list of product
// codes; tossers only show it. The revision is the program's version.
constexpr uint16_t kProductCode = 0x0FFE;
constexpr uint8_t kRevisionMajorValue = uint8_t(kQuilloxVersionMajor);
constexpr uint8_t kRevisionMinorValue = uint8_t(kQuilloxVersionMinor);

// ---- packed message (fixed part; then to, from, subject and text, each NUL-terminated)
constexpr size_t kMsgType = 0;  // 2
constexpr size_t kMsgOrigNode = 2;
constexpr size_t kMsgDestNode = 4;
constexpr size_t kMsgOrigNet = 6;
constexpr size_t kMsgDestNet = 8;
constexpr size_t kMsgAttribute = 10;
constexpr size_t kMsgCost = 12;      // 0
constexpr size_t kMsgDateTime = 14;  // 20 bytes, "DD Mon YY  HH:MM:SS" and NUL
constexpr size_t kMsgDateTimeSize = 20;
constexpr size_t kMsgFixedSize = 34;
constexpr size_t kToNameSize = 36;  // with the NUL, at most
constexpr size_t kFromNameSize = 36;
constexpr size_t kSubjectSize = 72;

constexpr uint16_t kMessageType = 2;
constexpr uint16_t kEndOfPacket = 0;  // the type word after the last message

// Attribute bits a packed message carries: what the message asks for.
// Local, Sent, Recd, InTransit and Orphan describe its state on one system
// and are cleared when packing.
constexpr uint16_t kPackedAttributeMask = 0xFE93;

// First line of echomail text: "AREA:" and the echo tag.
constexpr const char* kAreaLine = "AREA:";

// Packet names: 8 hex digits and ".pkt". The packet is written under a
// temporary name the tosser does not toss ("quillox-N.tmp") and renamed.
constexpr const char* kExtension = ".pkt";
constexpr const char* kTempPrefix = "quillox-";
constexpr const char* kTempExtension = ".tmp";

}  // namespace pkt
