/*
 * Finds a base with a trim left pending by trying fault points until one gives the wanted bytes.
 * Three messages are posted and both files are kept in memory as the starting image. For a fault
 * point that image goes back to disk, a child posts a fourth message under the fault plan, and the
 * files it leaves are examined.
 */
#include "tests/support/squish_pending_trim.h"

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

PendingTrim makePendingTrim(const std::string& path) {
  PendingTrim out;
  Area* area = openAreaOrNull(path, kAreaCreate, kAreaTypeSquish);
  if (!area) return out;
  for (const char* subject : {"one", "two", "three"})
    post(area, header("All", subject), "", std::string(subject) + "\r");
  if (!closeArea(area).ok()) return out;
  std::string sqd = readFile(path + ".sqd");
  // Changed in the memory image, so the limit reaches the disk with the first write in the loop.
  writeU32(reinterpret_cast<uint8_t*>(&sqd[124]), 3);  // max_msg
  std::string sqi = readFile(path + ".sqi");
  out.sqdBefore = sqd;
  out.sqiBefore = sqi;
  forEachFaultPoint({.modes = {kKilled}}, [&](FaultPoint& point) {
    writeFile(path + ".sqd", sqd);
    writeFile(path + ".sqi", sqi);
    runInChild(point.plan, [&] {
      Area* area = openAreaOrNull(path, kAreaOpenExisting, kAreaTypeSquish);
      return area && lockArea(area).ok() && post(area, header("All", "four"), "", "four\r") && closeArea(area).ok();
    });
    std::string crashedSqd = readFile(path + ".sqd"), crashedSqi = readFile(path + ".sqi");
    bool recordAtEnd = crashedSqd.size() > 8 && crashedSqd.compare(crashedSqd.size() - 8, 8, "QXRECSUN") == 0;
    // An unchanged 256-byte header means no commit; a difference within the old index length means
    // more than an appended record.
    if (recordAtEnd && crashedSqd.compare(0, 256, sqd, 0, 256) == 0 && crashedSqi.compare(0, sqi.size(), sqi) != 0) {
      out.sqd = crashedSqd;
      out.sqi = crashedSqi;
      point.done = true;
    }
  });
  return out;
}
