// glibc's allocator gives its free top and free whole pages back to the system.
#include <malloc.h>

#include "heap_trim.h"

void returnFreedHeapToSystem() { malloc_trim(0); }
