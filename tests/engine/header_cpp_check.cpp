// The public header compiles as C++ under -pedantic (the C test compiles it as C99).
#include "glyphora/glyphora.h"
#include "glyphora/gy_alphabet.h"
#include "glyphora/gy_char_filter.h"
#include "glyphora/gy_crypto.h"
#include "glyphora/gy_hash.h"
#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_maps.h"
#include "glyphora/gy_math.h"
#include "glyphora/gy_packed_array.h"

// These checks run at compile time: a layout change in a public header stops the build here.
static_assert(sizeof(gyHandle) == sizeof(void*), "handles are pointer-sized");
// Four times 4 bytes gives 16, which leaves no room for padding or a fifth field.
static_assert(sizeof(GyMemoryStatistics) == 16, "MemoryStatistics is four u32");
static_assert(sizeof(GyCompactFilterArgs) == sizeof(void*), "filter blocks hold one pointer");

#include "glyphora/gy_charset.h"
#include "glyphora/gy_text_io.h"
#include "glyphora/gy_clock_service.h"
#include "glyphora/gy_text_service.h"

// The size that goes with a name is that of the pointer, 8 on a 64-bit target, whatever the length
// of the text.
static_assert(GY_CHARSET_NAME_SIZE == sizeof(const char*), "a Charset name goes as its pointer");

#include "glyphora/gy_archive.h"
#include "glyphora/gy_history.h"

// A version narrower than a pointer still fills a whole slot through alignment, so the block is 24
// bytes on a 64-bit target.
static_assert(sizeof(GyObjectArchiveArgs) == 3 * sizeof(void*), "the archive block: version, stream, repair");

// One byte is the smallest size a C++ type can have.
static_assert(sizeof(GyHistoryInitArguments) == 1, "the history initialiser block is one byte");
// Adding or removing a method changes the size; swapping two does not, so their order needs care
// of its own.
static_assert(sizeof(GyUndoHistoryMethods) == 28 * sizeof(void*), "28 class methods");

#include "glyphora/gy_ink.h"

static_assert(sizeof(GyInputCursor) == 6, "InputCursor is three i16");

#include "glyphora/gy_printer.h"

// All three pairs are compared; a fourth form would have to differ from each of these.
static_assert(sizeof(GyTextPrinterSinkArgs) != sizeof(GyTextPrinterCallbackArgs) &&
                  sizeof(GyTextPrinterSinkArgs) != sizeof(GyTextPrinterStreamArgs) &&
                  sizeof(GyTextPrinterStreamArgs) != sizeof(GyTextPrinterCallbackArgs),
              "the size of a TextPrinter record selects its form");

#include "glyphora/gy_iterator.h"
#include "glyphora/gy_values.h"

static_assert(sizeof(GyListIteratorArgs) == 2 * sizeof(void*), "owner and first node");
static_assert(GY_KIND_ObjectRef == 0x142000u, "value kinds are fixed codes");

#include "glyphora/gy_tasks.h"
#include "glyphora/gy_user_object.h"

static_assert(sizeof(GyUserObjectClientArgs) == 2 * sizeof(void*), "{user value, release}");
// With 8-byte pointers this is 24 bytes against 16 for the client form.
static_assert(sizeof(GyUserObjectWrapperArgs) == 3 * sizeof(void*),
              "{reported type, object, unread word}: apart from the client form by size");
static_assert(sizeof(GyUserObjectMethods) == 5 * sizeof(void*), "5 class methods");
static_assert(sizeof(GyUserObjectApi) == 3 * sizeof(void*), "3 slots");
static_assert(sizeof(GyObjectListApi) == 4 * sizeof(void*) &&
                  sizeof(GyRunnableApi) == 3 * sizeof(void*) && sizeof(GyTaskApi) == sizeof(void*),
              "slot counts of the task interfaces");
