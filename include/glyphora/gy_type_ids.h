/* The ids of the core runtime's types, written once: the client API (glyphora.h) and the
 * component ABI (gy_runtime.h) both take them from here. The engine's public object families
 * give theirs in their own headers (gy_charset.h, gy_history.h). Every type id is below
 * GY_TYPE_ID_LIMIT. */
#ifndef GLYPHORA_GY_TYPE_IDS_H
#define GLYPHORA_GY_TYPE_IDS_H

enum {
    GY_TYPE_ContextServices = 0,
    GY_TYPE_TypeRegistry = 1,
    GY_TYPE_Object = 3,
    GY_TYPE_SharedObject = 4,
    GY_TYPE_HandleTable = 5,
    GY_TYPE_Iterator = 8,
    GY_TYPE_CryptoService = 10,
    GY_TYPE_MathService = 12,
    GY_TYPE_InputStream = 13,
    GY_TYPE_OutputStream = 14,
    GY_TYPE_ObjectReader = 15,
    GY_TYPE_ObjectWriter = 16,
    GY_TYPE_Serializable = 17,
    GY_TYPE_CallbackInputStream = 18,
    GY_TYPE_CallbackOutputStream = 19,
    GY_TYPE_MemoryInputStream = 20,
    GY_TYPE_MemoryOutputStream = 21,
    GY_TYPE_SwappingInputStream = 22,
    GY_TYPE_SwappingOutputStream = 23,
    GY_TYPE_ChunkReader = 24,
    GY_TYPE_ChunkWriter = 25,
    GY_TYPE_TextReader = 26,
    GY_TYPE_TextWriter = 27,
    GY_TYPE_Engine = 29,
    GY_TYPE_InputConsumer = 31,
    GY_TYPE_ThreadSlotTable = 32,
    GY_TYPE_ByteStream = 33,
    GY_TYPE_String = 34,
    GY_TYPE_CharsetRegistry = 36,
    GY_TYPE_StringMap = 38,
    GY_TYPE_TernaryTreeMap = 39,
    GY_TYPE_HashMap = 40,
    GY_TYPE_Alphabet = 41,
    GY_TYPE_EditableAlphabet = 42,
    GY_TYPE_CompactAlphabet = 43,
    GY_TYPE_CharacterFilter = 48,
    GY_TYPE_EditableCharacterFilter = 49,
    GY_TYPE_CompactCharacterFilter = 50,
    GY_TYPE_MemoryByteStream = 51,
    GY_TYPE_MarkerInterface = 54,
    GY_TYPE_TextService = 55,
    GY_TYPE_ThreadService = 56,
    GY_TYPE_ClockService = 57,
    GY_TYPE_PackedIntArray = 58,
    GY_TYPE_CountingOutputStream = 59,
    GY_TYPE_HashService = 60,
    GY_TYPE_InternTable = 62
};

#define GY_TYPE_ID_LIMIT 0x4000 /* ids are below this */

#endif
