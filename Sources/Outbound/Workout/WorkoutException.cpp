/*
 * Builds each exception's message once, at construction, from a fixed prefix and the given text,
 * and keeps it in the base class so what() returns a pointer into it.
 */
#include "Outbound/Workout/WorkoutException.h"

#include <utility>

namespace Workout
{
WorkoutException::WorkoutException(std::string message) : mMessage(std::move(message)) {}

WorkoutException::~WorkoutException() = default;

const char* WorkoutException::what() const noexcept { return mMessage.c_str(); }

InvalidWorkoutException::InvalidWorkoutException(const std::string& text) : WorkoutException("Workout invalid. " + text)
{
}

// Tag 9 at position 120 of 400 reads "Unknown packet type 9 at 120 of 400".
StreamPacketException::StreamPacketException(int tag, long long position, unsigned int size)
    : WorkoutException("Unknown packet type " + std::to_string(tag) + " at " + std::to_string(position) + " of "
                       + std::to_string(size)),
      mTag(tag), mPosition(position), mSize(size)
{
}

InternalErrorException::InternalErrorException(const std::string& text) : WorkoutException("Internal error: " + text)
{
}
}
