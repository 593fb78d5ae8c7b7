// Switches the process to a locale with a decimal comma for one scope, so a
// test can show that numbers in files ignore the process locale (the GTK
// window sets the user's locale). corvane_comma_locale() in CMake builds
// de_DE.UTF-8 into the build tree, so this works whatever the machine has.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "build_info.hpp"

namespace corvane_test {

class CommaLocale {
  public:
    CommaLocale() {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved_ = previous ? previous : "C";
        const char* locpath = build::locale_path();
        if (locpath) ::setenv("LOCPATH", locpath, 1);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        if (locpath) ::unsetenv("LOCPATH");
    }
    ~CommaLocale() { restore(); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }
    // Back to the locale the test started with (also done at scope end).
    void restore() const { std::setlocale(LC_ALL, saved_.c_str()); }

  private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace corvane_test
