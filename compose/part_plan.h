// Dividing the stored text into parts of whole lines, and copying one part
// at a time into the part buffer.
#pragma once

#include <cstdint>
#include <vector>

struct PartPlan {
  int32_t partCount;  // at least 1
  int32_t partSize;   // largest text a part may hold
};

// Room kept free in every part below the split size.
constexpr int32_t kPartReserve = 250;

// The plan for textStore under settings.splitKb and settings.isNetmail;
// trailerLength is what every echomail part will carry on top of its text.
// The parts come out balanced: partSize is the smallest size with which the
// lines fit into partCount parts, so filling with it gives exactly partCount.
PartPlan planParts(int32_t trailerLength);

// The length of each stored line, in order.
std::vector<int32_t> storedLineLengths();

// How many parts the greedy fill makes with size of lines of these lengths.
int32_t countParts(const std::vector<int32_t>& lengths, int32_t size);

// Copies the next lines (at least one, then while the text stays within
// size) into partBuffer, NUL-terminated, and sets partLength to the text's
// length plus one. False, changing nothing, when every line is placed.
bool fillNextPart(int32_t size);
