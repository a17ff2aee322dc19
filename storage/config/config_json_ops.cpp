#include "storage/config/config_json_ops.h"

namespace gy {

namespace {
// Filled before main by the document layer's static initialiser and only read afterwards.
constinit const ConfigJsonOps* gConfigJsonOps = nullptr;
} // namespace

const ConfigJsonOps* installConfigJsonOps(const ConfigJsonOps* ops) noexcept {
    gConfigJsonOps = ops;
    return ops;
}

const ConfigJsonOps* configJsonOps() noexcept { return gConfigJsonOps; }

} // namespace gy
