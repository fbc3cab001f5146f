#include "wavrel_converter/platform/file_rename.h"

#error                                                                                             \
    "rename_file: not written for Windows yet (MoveFileExW, with MOVEFILE_REPLACE_EXISTING only when replacing)"
