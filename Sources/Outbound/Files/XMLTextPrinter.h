#pragma once

#include <tinyxml2.h>

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Prints a document straight into the caller's string, which may be reserved ahead: the stock
// printer grows its own buffer and the text would then be copied out of it once more.
class XMLTextPrinter : public tinyxml2::XMLPrinter
{
public:
    explicit XMLTextPrinter(std::string& out);

    void Print(const char* format, ...) override;
    void Write(const char* data, size_t size) override;
    void Putc(char ch) override;

    // Replaces out with the printed document, with room reserved ahead for bytesPerSample per
    // sample of every segment: growing the text would copy it again and again.
    static void printDocument(const tinyxml2::XMLDocument& document, const Workout::WorkoutInfo& activity,
                              std::size_t bytesPerSample, std::string& out);

private:
    std::string& mOut;
};
