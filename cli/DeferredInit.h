#pragma once

namespace orvane::cli {

// Makes the file-scope objects of the files whose start-up work the link
// leaves out (cli/deferred-init.ld: the full command-line reader's), once;
// nothing where the link made them at start, as the sanitizer builds do.
void RunDeferredInit();

} // namespace orvane::cli
