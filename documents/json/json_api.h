// JsonApi (public interface 3002) and JsonObjectIteratorApi (3003): the tables clients get
// from gyGetInterface to build, read and edit JSON values (contracts in glyphora/gy_json.h).
#pragma once

#include "glyphora/gy_json.h"
#include "glyphora/gy_runtime.h"

namespace gy {

extern const GyJsonApi kJsonApi;
extern const GyJsonObjectIteratorApi kJsonObjectIteratorApi;
extern const GyTypeDescriptorLong kJsonApiDescriptor;
extern const GyTypeDescriptorLong kJsonObjectIteratorApiDescriptor;

} // namespace gy
