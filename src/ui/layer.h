#pragma once
// Every header of ui/ includes this first. A layer that may not see ui/ fails to compile here,
// whatever spelling its include had ("ui/x.h", <ui/x.h>, "../ui/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_UI)
#error "an include reaches up into ui/: a layer includes only itself and the layers below it"
#endif
