#pragma once
// Every header of app/ includes this first. A layer that may not see app/ fails to compile here,
// whatever spelling its include had ("app/x.h", <app/x.h>, "../app/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_APP)
#error "an include reaches up into app/: a layer includes only itself and the layers below it"
#endif
