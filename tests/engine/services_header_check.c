/* The service, map, alphabet, character-filter and intern-table headers compile as C99 under
 * -pedantic, for components written in C, and their caller-memory records have the sizes the
 * services check. Built, not run. */
#include "glyphora/gy_alphabet.h"
#include "glyphora/gy_char_filter.h"
#include "glyphora/gy_clock_service.h"
#include "glyphora/gy_crypto.h"
#include "glyphora/gy_hash.h"
#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_maps.h"
#include "glyphora/gy_math.h"
#include "glyphora/gy_packed_array.h"
#include "glyphora/gy_streams.h"
#include "glyphora/gy_text_service.h"

/* Each typedef here is a compile-time check: a true condition names a char array of length 1, a
   false one of length -1, which C forbids, so the build stops at that line. This form works in
   C99, which has no static assertion, and adds no code or data. */
typedef char digestStateSize[sizeof(GyDigestState) == GY_DIGEST_STATE_SIZE ? 1 : -1];
typedef char
    generatorRecordSize[sizeof(GySigningGenerator) == 8 + GY_GENERATOR_STATE_SIZE ? 1 : -1];
typedef char hashStateSize[sizeof(GyHashState) == 48 ? 1 : -1];
/* The table checks count in function pointers, so adding or dropping one entry breaks the build
   here. Two entries that trade places leave the size as it was and pass. */
typedef char mathSlots[sizeof(GyMathServiceApi) == 17 * sizeof(void (*)(void)) ? 1 : -1];
typedef char packedSlots[sizeof(GyPackedIntArrayApi) == 10 * sizeof(void (*)(void)) ? 1 : -1];
typedef char hashSlots[sizeof(GyHashServiceApi) == 4 * sizeof(void (*)(void)) ? 1 : -1];
typedef char cryptoSlots[sizeof(GyCryptoServiceApi) == 12 * sizeof(void (*)(void)) ? 1 : -1];
typedef char clockSlots[sizeof(GyClockServiceApi) == 3 * sizeof(void (*)(void)) ? 1 : -1];
typedef char textSlots[sizeof(GyTextServiceApi) == 26 * sizeof(void (*)(void)) ? 1 : -1];
typedef char lineStateSize[sizeof(GyLineReadState) == 32 ? 1 : -1];
typedef char mapSlots[sizeof(GyStringMapVtable) == 11 * sizeof(void (*)(void)) ? 1 : -1];
typedef char ternarySlots[sizeof(GyTernaryTreeMapMethods) == 4 * sizeof(void (*)(void)) ? 1 : -1];
typedef char internSlots[sizeof(GyInternTableVtable) == 6 * sizeof(void (*)(void)) ? 1 : -1];
typedef char hashMapArgs[sizeof(GyHashMapArgs) == sizeof(void *) ? 1 : -1];
typedef char alphabetSlots[sizeof(GyAlphabetVtable) == 19 * sizeof(void (*)(void)) ? 1 : -1];
typedef char alphabetMethods[sizeof(GyAlphabetMethods) == 7 * sizeof(void (*)(void)) ? 1 : -1];
typedef char compactMethods[sizeof(GyCompactAlphabetMethods) == 4 * sizeof(void (*)(void)) ? 1 : -1];
typedef char copyArgs[sizeof(GyAlphabetCopyArgs) == sizeof(void *) ? 1 : -1];
typedef char compileArgs[sizeof(GyAlphabetCompileArgs) == 2 * sizeof(void *) ? 1 : -1];
/* One pointer plus 16 bytes: 24 bytes with 8-byte pointers, 20 with 4-byte ones. */
typedef char alphabetPart[sizeof(GyAlphabet) == sizeof(void *) + 16 ? 1 : -1];
typedef char filterSlots[sizeof(GyCharacterFilterVtable) == 8 * sizeof(void (*)(void)) ? 1 : -1];
typedef char filterMethods[sizeof(GyCharacterFilterMethods) == 2 * sizeof(void (*)(void)) ? 1 : -1];
/* Both argument blocks share one condition, so an error here does not tell which of them changed
   size. */
typedef char filterArgs[sizeof(GyEditableFilterArgs) == sizeof(void *) &&
                                sizeof(GyCompactFilterArgs) == sizeof(void *)
                            ? 1
                            : -1];
/* The offset is checked, not the size, because callers reach the elements through data: a field
   added or widened ahead of it would move them. */
typedef char packedHeader[offsetof(GyPackedArray, data) == 8 ? 1 : -1];

/* A C caller of the math slot. */
int32_t gyServicesHeaderCheckSigmoid(GyRuntimeContext *ctx) {
    /* The table is found by its slot number in the context, and the same context is then passed as
       the first argument of the call. */
    const GyMathServiceApi *math = (const GyMathServiceApi *)ctx->services[GY_SLOT_MathService];
    return math->fixedSigmoid(ctx, 0, 0);
}
