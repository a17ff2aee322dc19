/* Error codes of the Glyphora engine. 0 means no error.
 * Top byte: class (0x01 bad call, 0x02 not implemented, 0x03 bad state, 0x04 run-time failure);
 * second byte: group; low 16 bits: item. */
#ifndef GLYPHORA_GY_ERRORS_H
#define GLYPHORA_GY_ERRORS_H

/* Zero alone does not prove success: a bundle listing stopped by its callback answers false with
   no code, so callers test the return value too. */
#define GY_ERROR_NONE                     0x0000000u
#define GY_ERROR_InvalidArgument          0x1000000u
#define GY_ERROR_InvalidEngine            0x1010001u
/* The literals omit the top byte's leading zero: 0x1010002 splits into 01, 01 and 0002, which is
   class 1, group 1, item 2. */
#define GY_ERROR_InvalidHandle            0x1010002u
#define GY_ERROR_UnsupportedVersion       0x1020000u
#define GY_ERROR_IndexOutOfRange          0x1020002u
#define GY_ERROR_InvalidObjectType        0x1020003u
#define GY_ERROR_InvalidOption            0x1020004u
#define GY_ERROR_InvalidValueSize         0x1020005u
#define GY_ERROR_NoSuchItem               0x1020006u
/* Given for a null text record, whereas an empty text gives GY_ERROR_InvalidArgument. */
#define GY_ERROR_InvalidPointer           0x1030000u
#define GY_ERROR_InvalidCallback          0x1030001u
#define GY_ERROR_NoSuchType               0x1040000u
#define GY_ERROR_NotConcreteClass         0x1040001u
#define GY_ERROR_InvalidInitArguments     0x1040002u
#define GY_ERROR_NotAnInterface           0x1040003u
#define GY_ERROR_NoSuchProperty           0x1040004u
#define GY_ERROR_ReadOnlyProperty         0x1040005u
#define GY_ERROR_NotSerializable          0x1040006u
/* Also the answer when a valid handle names the wrong kind of object for an interface; a wrong
   charset handle gives GY_ERROR_InvalidObjectType instead. */
#define GY_ERROR_NotImplemented           0x2000000u
/* Depends on timing, not arguments: setParentHistory gives it while a transaction is open. */
#define GY_ERROR_InvalidState             0x3000000u
#define GY_ERROR_LimitReached             0x3010000u
#define GY_ERROR_ObjectReadOnly           0x3010002u
#define GY_ERROR_UnmatchedEnd             0x3010003u
#define GY_ERROR_InputNotAttached         0x3020001u
#define GY_ERROR_OutOfMemory              0x4000001u
#define GY_ERROR_InvalidData              0x4000002u
#define GY_ERROR_EndOfData                0x4000003u
#define GY_ERROR_Unsupported              0x4000004u
#define GY_ERROR_Cancelled                0x4000005u
#define GY_ERROR_NotFound                 0x4000006u

#endif
