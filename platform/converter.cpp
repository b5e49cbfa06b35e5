// Charset conversion through the C library's iconv. Nothing else in the
// program includes <iconv.h>, so tests can fail a conversion like any OS call.
#include <iconv.h>

#include <cerrno>
#include <new>

#include "platform/platform.h"

struct Converter {
  iconv_t toTarget;
  iconv_t toUtf32;  // decodes one character at a time, to judge a stop
};

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

void closeHandle(iconv_t handle) {
  if (handle != kNoConversion) iconv_close(handle);
}

// The code point of the character at input, or false when its bytes are no
// character of the source charset (invalid, or cut off at the end).
bool decodeOne(iconv_t toUtf32, const char* input, size_t left, uint32_t* codePoint, size_t* length) {
  iconv(toUtf32, nullptr, nullptr, nullptr, nullptr);
  unsigned char out[4];
  char* in = const_cast<char*>(input);
  char* outp = reinterpret_cast<char*>(out);
  size_t inLeft = left;
  size_t outLeft = sizeof out;
  size_t result = iconv(toUtf32, &in, &inLeft, &outp, &outLeft);
  if (outLeft != 0) {
    // Nothing decoded; a result other than an error means a stateful shift
    // sequence alone, which counts as no character as well.
    (void)result;
    return false;
  }
  *codePoint = uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
  *length = left - inLeft;
  return true;
}

}  // namespace

Status openConverter(const std::string& from, const std::string& to, Converter** converter) {
  *converter = nullptr;
  if (injectFault(kFaultConvert)) return osFailure("charset conversion " + from + " to " + to);
  iconv_t toTarget = iconv_open(to.c_str(), from.c_str());
  iconv_t toUtf32 = iconv_open("UTF-32BE", from.c_str());
  if (toTarget == kNoConversion || toUtf32 == kNoConversion) {
    int error = errno;
    closeHandle(toTarget);
    closeHandle(toUtf32);
    if (error == EINVAL) return failure(StatusCode::notFound, "", "no conversion from " + from + " to " + to);
    return osFailure("charset conversion " + from + " to " + to, error);
  }
  *converter = new (std::nothrow) Converter{toTarget, toUtf32};
  if (!*converter) {
    iconv_close(toTarget);
    iconv_close(toUtf32);
    return failure(StatusCode::noMemory, "", "no memory for a charset conversion");
  }
  return {};
}

void closeConverter(Converter* converter) {
  if (!converter) return;
  iconv_close(converter->toTarget);
  iconv_close(converter->toUtf32);
  delete converter;
}

Status convertText(Converter* converter, const std::string& input, std::string* output, ConvertProblem* problem) {
  *problem = ConvertProblem{};
  output->clear();
  if (injectFault(kFaultConvert)) return osFailure("charset conversion");
  iconv(converter->toTarget, nullptr, nullptr, nullptr, nullptr);

  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char chunk[1024];
  for (;;) {
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    // The final call with no input flushes a stateful target's shift state.
    size_t result = inLeft != 0 ? iconv(converter->toTarget, &in, &inLeft, &out, &outLeft)
                                : iconv(converter->toTarget, nullptr, nullptr, &out, &outLeft);
    int error = errno;
    output->append(chunk, sizeof chunk - outLeft);
    if (result != size_t(-1)) {
      if (inLeft == 0) return {};
      continue;
    }
    if (error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return osFailure("charset conversion", error);
    problem->offset = input.size() - inLeft;
    if (decodeOne(converter->toUtf32, in, inLeft, &problem->codePoint, &problem->length)) {
      problem->stop = ConvertStop::unrepresentable;
    } else {
      problem->stop = ConvertStop::invalid;
      problem->length = 1;
    }
    return failure(StatusCode::invalid, "", "charset conversion stopped");
  }
}
