#pragma once
// Every header of terminal/ includes this first. A layer that may not see terminal/ fails to compile here,
// whatever spelling its include had ("terminal/x.h", <terminal/x.h>, "../terminal/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_TERMINAL)
#error "an include reaches up into terminal/: a layer includes only itself and the layers below it"
#endif
