#pragma once
// Every header of records/ includes this first. A layer that may not see records/ fails to compile here,
// whatever spelling its include had ("records/x.h", <records/x.h>, "../records/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_RECORDS)
#error "an include reaches up into records/: a layer includes only itself and the layers below it"
#endif
