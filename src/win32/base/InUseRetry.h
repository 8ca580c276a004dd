// Antivirus scanners and the search indexer open a new file for a moment, and a running
// game holds its files open: a rename, replacement or deletion then fails with a sharing
// violation or "access denied" although a moment later it would pass. Such steps are
// tried again, with back-off, for a few seconds in all.
#pragma once

#include <windows.h>

#include <functional>

namespace cvl {

// Whether a failure with this system error code may be another program holding the file.
bool MayBeInUse(DWORD error);

// Runs `step` (true when it succeeded; false with the thread's last error set when it
// failed) until it succeeds, fails for another reason than a file in use, or about five
// seconds have passed. The waits between tries let the thread's window messages run.
// Returns the last result, with the last error of the last try.
bool RetryWhileInUse(const std::function<bool()>& step);

}  // namespace cvl
