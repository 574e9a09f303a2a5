/* The walk over the storyboard's entries that the preview set-ups share
   when they look for the entry holding this operator. */
#ifndef VLMOPS_STORYBOARD_H
#define VLMOPS_STORYBOARD_H

#include <vlmhost/hostscenes.h>
#include <vlmhost/operator.h>

namespace vlmops {

/* Whether the entry `info` is the one looked for; may keep what it needs
   of the entry in `out`. */
using StoryboardMatch = bool (*)(const NslSBSceneInfo &info, const OpActionMsg *message, void *out);

/* Walks the storyboard from its first entry until `matches` takes one. 0,
   or -1 (logged) when the storyboard cannot be walked or holds no such
   entry. */
int FindStoryboardEntry(const OpActionMsg *message, StoryboardMatch matches, void *out);

} // namespace vlmops

#endif
