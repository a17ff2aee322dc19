/* Client code that faults, for the tests of the callback guard. It is built without the
 * sanitizer checks that would report the fault before it happens: it stands for a client's own,
 * uninstrumented code. C and C++. */
#ifndef GLYPHORA_TESTS_FAULTING_CLIENT_H
#define GLYPHORA_TESTS_FAULTING_CLIENT_H

#define GY_TEST_UNCHECKED \
    __attribute__((noinline, unused, no_sanitize("null", "integer-divide-by-zero")))

/* SIGSEGV: a read through a null pointer the compiler cannot see; volatile, so that it is not
 * dropped when the answer is not used. */
static GY_TEST_UNCHECKED int gyTestReadNull(void) {
    volatile int *volatile p = 0;
    return *p;
}

/* SIGFPE: an integer division by zero (both operands unknown, so that no division is
 * rewritten into a comparison). */
static GY_TEST_UNCHECKED int gyTestDivideByZero(void) {
    volatile int numerator = 7, zero = 0;
    return numerator / zero;
}

/* SIGILL: an undefined instruction. */
static GY_TEST_UNCHECKED int gyTestIllegalInstruction(void) {
    __builtin_trap();
    return 0;
}

#endif
