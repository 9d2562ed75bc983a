// The command line's own texts: English in the source, other languages from
// gettext catalogues (domain "spoolix-cli"), chosen by the locale as every
// command-line program does. Texts of the core (the reasons a message was
// not deleted, a server's failure) are the core's, shown as they are.
#pragma once

#include <string>

// Sets the locale from the environment and binds the catalogues: those
// beside the program when it runs from its build tree, else those of its
// installation. Output is UTF-8 whatever the locale's character set.
void InitTexts();

// The text in the user's language.
const char* Tr(const char* english);
// The text for a count of n, singular or plural as the language has them.
const char* TrN(const char* singular, const char* plural, long n);

// printf-style formatting of a text (already translated).
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
