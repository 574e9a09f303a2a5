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
#include "hostmsgq.h"
#include "hostgui.h"
#include "hostreq.h"
#include "hostres.h"
#include "hosttx.h"
#include "guiscript.h"

#endif
