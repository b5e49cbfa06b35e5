// Part planning: how many parts, how large each may be, and filling them.
#include "compose/part_plan.h"

#include <cstring>

#include "compose/compose.h"
#include "core/settings.h"
#include "input/text_loader.h"

static int32_t lineLength(int32_t index) { return textStore.lineLengths[index]; }

std::vector<int32_t> storedLineLengths() {
  std::vector<int32_t> lengths(size_t(textStore.lineCount));
  for (int32_t i = 0; i < textStore.lineCount; i++) lengths[size_t(i)] = lineLength(i);
  return lengths;
}

int32_t countParts(const std::vector<int32_t>& lengths, int32_t size) {
  int32_t count = 1;
  int32_t sum = 0;
  for (int32_t length : lengths) {
    sum += length;
    if (sum > size) {
      count++;
      sum = length;
    }
  }
  return count;
}

PartPlan planParts(int32_t trailerLength) {
  int32_t partLimit = settings.splitKb != 0 ? settings.splitKb * 1024 : kPartBufferSize;
  if (partLimit > kPartBufferSize) partLimit = kPartBufferSize;
  if (!settings.isNetmail) partLimit -= trailerLength;
  partLimit -= kPartReserve;

  PartPlan plan{1, partLimit};
  if (textStore.totalLength <= partLimit || settings.splitKb == 0) return plan;

  // The search below counts the parts a dozen times or more: the lengths are taken once.
  const std::vector<int32_t> lengths = storedLineLengths();
  plan.partCount = countParts(lengths, partLimit);
  // The smallest size that still gives partCount parts. countParts never
  // grows as the size grows and gives partCount at partLimit, so a binary
  // search from the even share up finds the size that raising one by one
  // would reach.
  int32_t low = textStore.totalLength / plan.partCount;
  int32_t high = partLimit;
  if (low > high) low = high;  // only with lines longer than partLimit, which loading rules out
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (countParts(lengths, middle) > plan.partCount)
      low = middle + 1;
    else
      high = middle;
  }
  plan.partSize = low;
  return plan;
}

bool fillNextPart(int32_t size) {
  if (textStore.nextLine >= textStore.lineCount) return false;
  // Keeps room for the trailer and the NUL whatever size a caller passes;
  // planned sizes are always below this.
  constexpr int32_t kLargestText = kPartBufferSize - 1 - kTrailerLimit;
  if (size > kLargestText) size = kLargestText;

  partLength = 0;
  int32_t length = lineLength(textStore.nextLine);
  do {
    std::memcpy(partBuffer + partLength, textStore.lines[textStore.nextLine], size_t(length));
    partLength += length;
    textStore.nextLine++;
    if (textStore.nextLine == textStore.lineCount) break;
    length = lineLength(textStore.nextLine);
  } while (partLength + length <= size);
  partBuffer[partLength] = '\0';
  partLength++;
  return true;
}
