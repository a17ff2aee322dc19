// Input (abstract class 102): the base of every ink input. It keeps the change counter that
// tells consumers their view of the content is gone, and the geometry: first point, bounding
// box, resolution, quantum (the common step of all coordinates) and the transform applied when
// content is sent on.
#pragma once

#include <cstdint>

#include "glyphora/gy_ink.h"

namespace gy {

struct InputObject {
    GySharedObject shared;
    uint32_t changeCount; // raised by every clear; wraps
    GyInputGeometry geometry;
};

// The geometry of a new or cleared input (resolution 0).
GyInputGeometry initialGeometry() noexcept;

// Records one point; every stroke point and guide corner goes through it.
void accumulatePoint(GyInputGeometry* g, double x, double y) noexcept;
// accumulatePoint for each of n interleaved points (x then y) of a stroke, in order, with the
// same result; the geometry is kept in registers across the stroke. For float, int32_t and
// int16_t points.
template <typename T>
void accumulateStroke(GyInputGeometry* g, const T* points, uint32_t n) noexcept;
// Records a value on the y axis only (horizontal guide lines).
void accumulateY(GyInputGeometry* g, double y) noexcept;
// Greatest common divisor of two positive doubles by Euclid with the floating remainder. A
// non-finite or non-positive operand never enters the loop: the other one is the answer (a
// when both are unusable).
double quantumGcd(double a, double b) noexcept;
// Fills scale and offsets: with normalize, counts of quanta from the box's lower corner,
// neither axis spanning more than 16000 and no scale above 100000; without it, a translation
// of the first point to the origin.
void computeTransform(GyInputGeometry* g, bool useQuantum, bool normalize) noexcept;

// What every concrete input's clear does to the base: the geometry returns to its initial
// values except the resolution, and the change counter is raised.
void resetInputContent(InputObject* input) noexcept;

// Input's initialiser and destroy, for the concrete classes to chain to.
bool inputInit(GyRuntimeContext* ctx, void* object) noexcept;
void inputDestroy(GyRuntimeContext* ctx, void* object) noexcept;
// The updateTransform slot shared by every concrete class.
void inputUpdateTransform(GyRuntimeContext* ctx, void* input, bool useQuantum,
                          bool normalize) noexcept;

extern const GyTypeDescriptorLong kInputDescriptor;

} // namespace gy
