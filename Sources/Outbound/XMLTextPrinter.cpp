/*
 * Collects tinyxml2's printed XML in a caller's string instead of a file: all three output hooks
 * append to the referenced string, which must outlive the printer.
 */
#include "Outbound/XMLTextPrinter.h"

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
    // A va_list can feed only one vsnprintf, so a copy measures the length; one more byte is made
    // room for the terminating NUL and then cut off again.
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
