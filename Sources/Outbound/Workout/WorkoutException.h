#pragma once

#include <exception>
#include <string>

namespace Workout
{
// Base of every failure of reading an activity; what() is the whole message.
class WorkoutException : public std::exception
{
public:
    explicit WorkoutException(std::string message);
    ~WorkoutException() override;
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

class InvalidWorkoutException : public WorkoutException
{
public:
    explicit InvalidWorkoutException(const std::string& text);
};

// A record the reader cannot take: an unknown tag without a known length, or a record that
// runs past the end of the data. Position and size are those of the reading stream.
class StreamPacketException : public WorkoutException
{
public:
    StreamPacketException(int tag, long long position, unsigned int size);

    int getTag() const { return mTag; }
    long long getPosition() const { return mPosition; }
    unsigned int getSize() const { return mSize; }

private:
    int mTag;
    long long mPosition;
    unsigned int mSize;
};

class InternalErrorException : public WorkoutException
{
public:
    explicit InternalErrorException(const std::string& text);
};
}
