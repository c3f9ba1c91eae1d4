/* The module contract as a C99 module writer includes it; the build fails if it is not C. */
#include "camera_module.h"
