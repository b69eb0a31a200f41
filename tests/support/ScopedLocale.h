#pragma once

#include <QLocale>

#include <clocale>
#include <locale>
#include <string>

// Puts the C runtime, the C++ global locale and Qt's default locale under one locale for the
// life of the object and puts back what was there. active() is false when the locale is not
// installed (nothing was changed then).
class ScopedLocale
{
public:
    ScopedLocale(const char* name, const QLocale& qtLocale)
        : mOldC(std::setlocale(LC_ALL, nullptr)),
          mOldCpp(std::locale()),
          mOldQt(QLocale())
    {
        mActive = std::setlocale(LC_ALL, name) != nullptr;
        if (!mActive)
            return;
        std::locale::global(std::locale(name));
        QLocale::setDefault(qtLocale);
    }
    ~ScopedLocale()
    {
        if (!mActive)
            return;
        QLocale::setDefault(mOldQt);
        std::locale::global(mOldCpp);
        std::setlocale(LC_ALL, mOldC.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return mActive; }

private:
    std::string mOldC;
    std::locale mOldCpp;
    QLocale mOldQt;
    bool mActive = false;
};
