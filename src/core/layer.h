#pragma once
// Every header of core/ includes this first. A layer that may not see core/ fails to compile here,
// whatever spelling its include had ("core/x.h", <core/x.h>, "../core/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_CORE)
#error "an include reaches up into core/: a layer includes only itself and the layers below it"
#endif
