#include "wavrel_converter/platform/process_tree.h"

#error                                                                                             \
    "start_in_own_group, end_process_tree: not written for Windows yet (a job object that kills its processes when the program's handle to it closes, and a new process group against Ctrl+C)"
