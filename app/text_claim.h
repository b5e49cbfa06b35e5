// -K: two runs given the same text (two cron jobs, a job and a sysop) must
// post it once. A run that will delete its text holds an exclusive lock on
// it from before it is read until after it is deleted; a run that gets the
// lock only after another has deleted the file finds it gone and posts
// nothing.
#pragma once

#include "platform/status.h"

// Claims settings.textPath: opens it, takes the lock (waiting as long as a
// run holding it may take: LockWait: and a margin), and checks that the path
// still names it. Fails with code notFound when the text is gone (or cannot
// be opened: the text loader then says why), busy when the lock does not
// come. The lock lasts until the process ends.
Status claimTextFile();

// -K after the post: deletes the text file only when it is the file this run
// claimed and still holds what was read (textStore.fingerprint). The file is
// first moved to a name of this run's own in its directory, so what is
// checked is what is deleted: a text renamed over the name, or removed and
// made anew, in the meantime is never touched. A file that fails the check
// goes back under its name (or, when that name is taken again by then, stays
// under the hidden name, which the reason gives). Fails, deleting nothing,
// with the reason.
Status deleteClaimedText();
