#pragma once

#include <tinyxml2.h>

#include <cstdio>
#include <functional>
#include <string>

// Prints XML straight into the caller's string: the stock printer grows its own buffer and the
// text would then be copied out of it once more. Writers print their documents element by
// element as they walk the activity (Open/Push/CloseElement), which gives the same text as
// printing a whole tinyxml2 document of the same elements.
//
// The printer hands it a few bytes at a time, so the string is kept longer than the text, with
// room to write into, until finish(): until then only length() bytes of it are text.
class XMLTextPrinter : public tinyxml2::XMLPrinter
{
public:
    explicit XMLTextPrinter(std::string& out);

    void Print(const char* format, ...) override;
    void Write(const char* data, size_t size) override;
    void Putc(char ch) override;

    // The declaration <?xml version="1.0" encoding="UTF-8"?> as a document prints it.
    void declaration();
    // <name>text</name>
    void textElement(const char* name, const std::string& text);

    // Bytes of text printed into the string so far.
    std::size_t length() const { return mLength; }
    // Forgets the text printed so far, which has been handed on; the room stays.
    void restart() { mLength = 0; }
    // Cuts the string to the text printed.
    void finish() { mOut.resize(mLength); }

private:
    void makeRoom(std::size_t size)
    {
        if (mOut.size() - mLength < size)
            grow(size);
    }
    void grow(std::size_t size);

    std::string& mOut;
    std::size_t mLength = 0;
};

// Where a printed document goes: the caller's string, or a file in pieces, so that a long
// activity never holds its whole document.
class XMLOutput
{
public:
    XMLTextPrinter& printer() { return mPrinter; }

    // Called between pieces of the document (after a sample, say): hands the text printed so
    // far to the file once it has grown to a piece.
    void piece();

    // Prints into out through print; out is left as it was when print throws.
    static void toText(std::string& out, const std::function<void(XMLOutput&)>& print);
    // Opens path (local 8-bit name, text mode), prints into it through print and closes it.
    // False when the file could not be opened, wholly written or closed; exceptions of print
    // pass to the caller, after the file is closed.
    static bool toFile(const std::string& path, const std::function<void(XMLOutput&)>& print);

private:
    // The whole document into text (emptied first), which holds spare room after the text until
    // the printer's finish(): for toText only.
    explicit XMLOutput(std::string& text);
    explicit XMLOutput(std::FILE* file);
    bool flush();

    std::string mBuffer;
    XMLTextPrinter mPrinter;
    std::FILE* mFile = nullptr;
    bool mWritten = true;
};
