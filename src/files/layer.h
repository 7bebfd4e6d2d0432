#pragma once
// Every header of files/ includes this first. A layer that may not see files/ fails to compile here,
// whatever spelling its include had ("files/x.h", <files/x.h>, "../files/x.h"): each layer's target
// defines KARVENTO_LAYER and a KARVENTO_SEES_ for itself and each layer below it (CMakeLists.txt).
#if defined(KARVENTO_LAYER) && !defined(KARVENTO_SEES_FILES)
#error "an include reaches up into files/: a layer includes only itself and the layers below it"
#endif
