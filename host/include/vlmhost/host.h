/* All of the host's libraries. */
#ifndef VLMHOST_HOST_H
#define VLMHOST_HOST_H

#include "types.h"
#include "logger.h"
#include "hostlist.h"
#include "hostopcommon.h"
#include "hostgfx.h"
#include "hostop.h"
#include "hostfont.h"
#include "hostclip.h"
#include "hostchar.h"
#include "operator.h"
#include "hostscenes.h"
#include "hostmain.h"
#include "hosttools.h"
#include "parser.h"

#endif
