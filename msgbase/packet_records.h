// The bytes of a Type 2+ packet, built from what the library receives
// (packet_records.cpp), and read back for show-packet (packet_read.cpp). The
// write transaction of a packet area is packet.cpp.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// The 58-byte header: from our address (a point as FSC-0048 has it: net
// 0xFFFF, the real net in AuxNet) to `to`, dated `when` (local time of the
// run), with the password NUL-padded to 8 bytes.
std::string packetHeaderBytes(const NetAddress& from, const NetAddress& to, const struct tm& when,
                              const char* password);

// One packed message. Echomail (echoTag not empty): the text starts with
// "AREA:<tag>", then the control lines, then the text; it is addressed to
// the packet's destination `packetTo`. Netmail: INTL, FMPT/TOPT from the
// header, the other control lines and the text, addressed as the header says.
std::string packedMessageBytes(const MessageHeader& header, const std::string& control, const std::string& text,
                               const std::string& echoTag, const NetAddress& packetTo);
// The same, appended to packet (no copy of the text on the way).
void appendPackedMessage(std::string& packet, const MessageHeader& header, const std::string& control,
                         const std::string& text, const std::string& echoTag, const NetAddress& packetTo);

// The packet in bytes, read as readPacketFile does; path only names it in a failure.
Status parsePacket(const std::string& bytes, const std::string& path, PacketSummary* summary,
                   std::vector<PackedMessage>* messages);

// "NNNNNNNN.pkt" for a number, 8 upper-case hex digits.
std::string packetFileName(uint32_t number);

// The reading side of kPacketFormat (packet_read.cpp): a packet area is only
// written, so these refuse, and there is nothing to note.
struct Area;
Status packetList(Area* area, std::vector<uint32_t>* numbers);
Status packetRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> packetCheck(Area* area);
std::vector<std::string> packetNotes(Area* area);
