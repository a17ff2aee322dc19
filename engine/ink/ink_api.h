// The public interfaces of the ink family: their descriptors, and the dispatch tables that
// gyGetInterface answers for InputApi (154), StructuredInputApi (159),
// FloatStructuredInputApi (160), InputConsumerApi (163), StoredInputApi (165) and
// WeightedCharacterListApi (166). InkApi and the per-type ink interfaces (155-158), the int32
// and int16 structured interfaces (161, 162) and InputContentSink (30) are declared without a
// dispatch table: components reach those objects' implementation tables by interface query.
//
// Each dispatcher enters the engine, pins the object for the call, asks it for the
// implementation table of the interface its slot belongs to (154 for every clear), checks the
// arguments and calls the table; the first failing step decides the code and nothing changes.
#pragma once

#include "glyphora/gy_ink.h"

namespace gy {

extern const GyTypeDescriptorLong kInputApiDescriptor;                 // 154
extern const GyTypeDescriptorLong kInkApiDescriptor;                   // 155
extern const GyTypeDescriptorLong kFloatInkApiDescriptor;              // 156
extern const GyTypeDescriptorLong kIntInkApiDescriptor;                // 157
extern const GyTypeDescriptorLong kShortInkApiDescriptor;              // 158
extern const GyTypeDescriptorLong kStructuredInputApiDescriptor;       // 159
extern const GyTypeDescriptorLong kFloatStructuredInputApiDescriptor;  // 160
extern const GyTypeDescriptorLong kIntStructuredInputApiDescriptor;    // 161
extern const GyTypeDescriptorLong kShortStructuredInputApiDescriptor;  // 162
extern const GyTypeDescriptorShort kInputConsumerApiDescriptor;        // 163
extern const GyTypeDescriptorLong kStoredInputApiDescriptor;           // 165
extern const GyTypeDescriptorLong kWeightedCharacterListApiDescriptor; // 166
extern const GyTypeDescriptorLong kInputContentSinkDescriptor;         // 30

} // namespace gy
