#include "wavrel_converter/platform/file_sync.h"

#error                                                                                             \
    "sync_to_disk: not written for Windows yet (FlushFileBuffers, which needs a handle opened for writing)"
