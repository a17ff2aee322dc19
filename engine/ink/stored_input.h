// StoredInput (type 52): one ink input kept with a short byte payload and a flag, as one
// serializable unit; the entry type of object archives. Clients copy the kept ink into an
// input of their own and read its strokes as floats through StoredInputApi (165).
//
// Only ink inputs (instances of Input, 102) are kept: creation refuses anything else, and
// loading refuses a nested chunk of any other type before it is read, so stored inputs never
// nest inside one another.
#pragma once

#include <cstdint>

#include "glyphora/gy_ink.h"

namespace gy {

struct StoredInputObject {
    GySharedObject shared;
    void* input; // an ink input held by a strong reference, or null
    uint8_t* payload;
    uint16_t payloadLength;
    uint8_t flag;
};

// Whether the object is an instance of StoredInput.
bool isStoredInput(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyStoredInputMethods kStoredInputMethods;
extern const GyTypeDescriptorLong kStoredInputDescriptor;

} // namespace gy
