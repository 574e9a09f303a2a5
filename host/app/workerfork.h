// Starting a worker by forking this process instead of running the program
// again: the copy goes on from the state a fresh worker reaches after it has
// linked, read its command and loaded the effect, so none of that is paid
// again. The steps here make the copy a worker as the program run again
// would be: its own pipes in place, nothing of the parent's left open,
// SIGPIPE back to its default.
#ifndef VLMRENDER_WORKERFORK_H
#define VLMRENDER_WORKERFORK_H

#include <sys/types.h>

namespace vlmrender {

// True when this process runs one thread: only then does a forked copy
// hold every lock and state consistently.
bool runsOneThread();

// In a forked worker: puts `orders`, `errors`, `records` and `beats` on the
// descriptors 0, 2, `recordsFd` and `beatsFd`, closes every other
// descriptor that running the program again would have closed (those marked
// close-on-exec), gives SIGPIPE its default action and ends the worker with
// its parent `parent`. False (errno set) when a step fails.
bool becomeForkedWorker(pid_t parent, int orders, int errors, int records, int beats, int recordsFd,
                        int beatsFd);

} // namespace vlmrender

#endif
