#include "wavrel_converter/platform/file_identity.h"

#error                                                                                             \
    "file_identity: not written for Windows yet (the volume serial and the file index from GetFileInformationByHandle)"
