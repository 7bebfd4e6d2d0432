#pragma once
// Every header of kvtool/ includes this first. A layer that may not see kvtool/ fails to compile here,
// whatever spelling its include had ("kvtool/x.h", <kvtool/x.h>, "../kvtool/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_KVTOOL)
#error "an include reaches up into kvtool/: a layer includes only itself and the layers below it"
#endif
