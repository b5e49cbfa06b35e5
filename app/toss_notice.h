// Telling the tosser after a post: the area's tag appended to its toss log
// (the echotoss.log convention) and the semaphore flag touched, so the new
// messages are scanned now rather than at the next full scan.
#pragma once

#include <string>
#include <vector>

// Runs only after the whole post is stored. tossTag is the tag of the area
// written: the echo tag, or for netmail the netmail area's tag from the
// area table (empty: netmail outside it, which no line announces). Each
// step that fails leaves its reason in warnings; the post itself stands.
void tellTosser(const std::string& tossTag, std::vector<std::string>* warnings);

// What keeps tellTosser from telling the tosser whatever happens (a toss log
// without a tag), so a dry run can say it and end with the real run's code.
std::vector<std::string> tossNoticeProblems(const std::string& tossTag);
