#include "Outbound/Files/XMLTextPrinter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace
{
// One buffer of this size, reused, stays in the cache.
constexpr std::size_t pieceSize = 1 << 16;

// Copies size bytes, sizeof(Word) <= size <= 2 sizeof(Word), as two words that overlap: reads and
// writes only the bytes of the text.
template <typename Word>
void copyAsTwoWords(char* to, const char* data, std::size_t size)
{
    Word head;
    Word tail;
    std::memcpy(&head, data, sizeof(Word));
    std::memcpy(&tail, data + size - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
}
}

XMLTextPrinter::XMLTextPrinter(std::string& out) : tinyxml2::XMLPrinter(nullptr, false), mOut(out)
{
    mOut.clear();
}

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
        // vsnprintf ends with a zero byte, which the next text overwrites.
        makeRoom(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&mOut[mLength], static_cast<std::size_t>(length) + 1, format, arguments);
        mLength += static_cast<std::size_t>(length);
    }
    va_end(arguments);
}

void XMLTextPrinter::Write(const char* data, size_t size)
{
    makeRoom(size);
    char* const to = &mOut[mLength];
    // Names, marks and short values are most of what the printer hands over.
    if (size >= 8 && size <= 16)
        copyAsTwoWords<std::uint64_t>(to, data, size);
    else if (size >= 4 && size < 8)
        copyAsTwoWords<std::uint32_t>(to, data, size);
    else if (size < 4)
    {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = data[i];
    }
    else
    {
        std::memcpy(to, data, size);
    }
    mLength += size;
}

void XMLTextPrinter::Putc(char ch)
{
    makeRoom(1);
    mOut[mLength] = ch;
    ++mLength;
}

void XMLTextPrinter::grow(std::size_t size)
{
    mOut.resize(std::max(2 * mOut.size(), mLength + size + 4096));
}

void XMLTextPrinter::declaration()
{
    tinyxml2::XMLDocument declarations;
    declarations.NewDeclaration()->Accept(this);
}

void XMLTextPrinter::textElement(const char* name, const std::string& text)
{
    OpenElement(name);
    PushText(text.c_str());
    CloseElement();
}

XMLOutput::XMLOutput(std::string& text) : mPrinter(text) {}

XMLOutput::XMLOutput(std::FILE* file) : mPrinter(mBuffer), mFile(file)
{
    mBuffer.resize(pieceSize + 4096);
}

void XMLOutput::piece()
{
    if (mFile != nullptr && mPrinter.length() >= pieceSize)
        mWritten = flush() && mWritten;
}

bool XMLOutput::flush()
{
    const std::size_t length = mPrinter.length();
    const bool written = std::fwrite(mBuffer.data(), 1, length, mFile) == length;
    mPrinter.restart();
    return written;
}

void XMLOutput::toText(std::string& out, const std::function<void(XMLOutput&)>& print)
{
    std::string text;
    XMLOutput output(text);
    print(output);
    output.printer().finish();
    out.swap(text);
}

bool XMLOutput::toFile(const std::string& path, const std::function<void(XMLOutput&)>& print)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    XMLOutput output(file);
    try
    {
        print(output);
    }
    catch (...)
    {
        std::fclose(file);
        throw;
    }
    bool written = output.flush() && output.mWritten;
    // Buffered bytes may only fail to reach the disk when the file is closed.
    written = std::ferror(file) == 0 && written;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
