#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <cstdarg>
#include <cstdio>

XMLTextPrinter::XMLTextPrinter(std::string& out) : tinyxml2::XMLPrinter(nullptr, false), mOut(out) {}

void XMLTextPrinter::Print(const char* format, ...)
{
    // Only the printer's own texts come here ("<?%s?>" and the like), no numbers.
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0)
    {
        const std::size_t end = mOut.size();
        mOut.resize(end + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&mOut[end], static_cast<std::size_t>(length) + 1, format, arguments);
        mOut.resize(end + static_cast<std::size_t>(length));
    }
    va_end(arguments);
}

void XMLTextPrinter::Write(const char* data, size_t size) { mOut.append(data, size); }

void XMLTextPrinter::Putc(char ch) { mOut.push_back(ch); }

void XMLTextPrinter::printDocument(const tinyxml2::XMLDocument& document, const Workout::WorkoutInfo& activity,
                                   std::size_t bytesPerSample, std::string& out)
{
    std::size_t sampleCount = 0;
    for (int i = 0; i < activity.getSportCount(); ++i)
        sampleCount += activity.getSamples(i).size();
    out.clear();
    out.reserve(16384 + sampleCount * bytesPerSample);
    XMLTextPrinter printer(out);
    document.Print(&printer);
}
