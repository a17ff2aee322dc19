#include "runtime/services/clock_service.h"

#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"

namespace gy {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

// The counter in microseconds: split into whole seconds and a remainder so that neither
// product overflows, however long the machine has been up.
uint64_t counterMicros(uint64_t frequency) noexcept {
    uint64_t ticks = platform::counterTicks();
    uint64_t q = ticks / frequency, r = ticks % frequency;
    return q * 1000000u + (r * 1000000u) / frequency;
}

struct Calibration {
    uint64_t frequency;
    int64_t offset; // wall-clock base minus counter base, in microseconds
};

// Takes the counter reading at the moment the system time ticks: the midpoint of the two
// counter readings around the tick is matched to the new system time.
Calibration calibrate() noexcept {
    uint64_t frequency = platform::counterFrequency();
    if (frequency == 0) frequency = 1;
    int64_t t0 = platform::realtimeMicros(), t1 = t0;
    uint64_t m1 = 0, m2 = 0;
    // The system time ticks at least every few milliseconds; the bound only guards a clock
    // that stands still.
    for (int i = 0; i < 10000000; ++i) {
        m1 = counterMicros(frequency);
        t1 = platform::realtimeMicros();
        m2 = counterMicros(frequency);
        if (t1 != t0) break;
    }
    uint64_t counterBase = m1 + (m2 - m1) / 2;
    return {frequency, t1 - static_cast<int64_t>(counterBase)};
}

// Calibrated once per process: a second calibration could move the clock backwards, and
// would race with readers on other threads.
const Calibration& calibration() noexcept {
    static const Calibration c = calibrate();
    return c;
}

bool initClock(GyRuntimeContext*, GyType*) noexcept {
    (void)calibration();
    return true;
}
void finiClock(GyRuntimeContext*, GyType*) noexcept {}
const GyTypeHooks kClockHooks{
    .dataSize = typeDataSize<void*>,
    .init = initClock,
    .fini = finiClock,
    .findTypeProperty = nullptr,
    .allocator = nullptr,
};

// Writes value in exactly `width` decimal digits, right to left (value < 10^width).
void writeDigits(char* out, int value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The value of `width` digits at text, or -1 when one of them is not a digit.
int readDigits(const char* text, int width) noexcept {
    int value = 0;
    for (int i = 0; i < width; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

int64_t nowMicros(GyRuntimeContext*) noexcept {
    const Calibration& c = calibration();
    return static_cast<int64_t>(counterMicros(c.frequency)) + c.offset;
}

bool formatTimestamp(GyRuntimeContext* ctx, int64_t time, char* buffer) noexcept {
    if (!buffer) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // Floor division keeps the microsecond field in 0..999999 for times before 1970.
    int64_t seconds = time / kMicrosPerSecond;
    int64_t micros = time % kMicrosPerSecond;
    if (micros < 0) {
        seconds -= 1;
        micros += kMicrosPerSecond;
    }
    platform::CivilTime t;
    // Years that do not fit four digits would lose their high digits and not read back.
    if (!platform::utcFromSeconds(seconds, &t) || t.year + 1900 < 0 || t.year + 1900 > 9999) {
        buffer[0] = '\0';
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    writeDigits(buffer, t.year + 1900, 4);
    buffer[4] = '-';
    writeDigits(buffer + 5, t.month + 1, 2);
    buffer[7] = '-';
    writeDigits(buffer + 8, t.day, 2);
    buffer[10] = ' ';
    writeDigits(buffer + 11, t.hour, 2);
    buffer[13] = ':';
    writeDigits(buffer + 14, t.minute, 2);
    buffer[16] = ':';
    writeDigits(buffer + 17, t.second, 2);
    buffer[19] = '.';
    writeDigits(buffer + 20, static_cast<int>(micros), 6);
    buffer[GY_TIMESTAMP_LENGTH] = '\0';
    return true;
}

int64_t parseTimestamp(GyRuntimeContext* ctx, const char* text, int32_t length) noexcept {
    // Fields are checked left to right, so a shorter NUL-terminated text fails at its NUL
    // before anything beyond it is read.
    auto fail = [ctx]() noexcept -> int64_t {
        setError(ctx, GY_ERROR_InvalidData);
        return -1;
    };
    if (!text || (length != -1 && length != GY_TIMESTAMP_LENGTH)) return fail();
    int year = readDigits(text, 4);
    if (year < 0 || text[4] != '-') return fail();
    int month = readDigits(text + 5, 2);
    if (month < 0 || text[7] != '-') return fail();
    int day = readDigits(text + 8, 2);
    if (day < 0 || text[10] != ' ') return fail();
    int hour = readDigits(text + 11, 2);
    if (hour < 0 || text[13] != ':') return fail();
    int minute = readDigits(text + 14, 2);
    if (minute < 0 || text[16] != ':') return fail();
    int second = readDigits(text + 17, 2);
    if (second < 0 || text[19] != '.') return fail();
    int micros = readDigits(text + 20, 6);
    if (micros < 0) return fail();
    if (length == -1 && text[GY_TIMESTAMP_LENGTH] != '\0') return fail();
    platform::CivilTime t{year - 1900, month - 1, day, hour, minute, second};
    int64_t seconds = platform::secondsFromUtc(t);
    return seconds * kMicrosPerSecond + micros;
}

const GyClockServiceApi kClockService{
    .nowMicros = nowMicros,
    .formatTimestamp = formatTimestamp,
    .parseTimestamp = parseTimestamp,
};

const GyTypeDescriptorLong kClockServiceDescriptor = internalInterface({
    .id = GY_TYPE_ClockService,
    .version = GY_VERSION(1, 0, 0),
    .functions = &kClockService,
    .hooks = &kClockHooks,
});

} // namespace gy
