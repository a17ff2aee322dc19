// The storage layer's types, in the order an engine context registers them.
#include "engine/registration_lists.h"
#include "storage/paths/file_path.h"

namespace gy {

const void* const kStorageLayerTypes[] = {
    &kFilePathDescriptor, // 220
    nullptr,
};

} // namespace gy
