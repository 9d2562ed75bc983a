/*
 * Picks the locale and the gettext catalogue directory, then serves translated and formatted
 * texts. InitTexts has to run before Tr or TrN: until the locale is set and the domain bound, they
 * give back the English source text.
 */
#include "cli/CliTexts.h"

#include <langinfo.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef SPOOLIX_CLI_LOCALEDIR
#define SPOOLIX_CLI_LOCALEDIR "/usr/local/share/locale"
#endif

namespace {

constexpr char kDomain[] = "spoolix-cli";

// The catalogues next to the running program: build/cli/locale in the
// build tree, ../share/locale of an installation moved elsewhere.
std::string LocaleDir() {
    // Only the Japanese catalogue is probed, so a directory holding other languages but no ja is
    // passed over. A failed link read or probe ends at the compiled-in path instead of throwing.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path dir = self.parent_path();
        for (const std::filesystem::path& candidate :
             {dir / "locale", dir / ".." / "share" / "locale"}) {
            if (std::filesystem::exists(candidate / "ja" / "LC_MESSAGES" / "spoolix-cli.mo",
                                        error)) {
                return candidate.string();
            }
        }
    }
    return SPOOLIX_CLI_LOCALEDIR;
}

}  // namespace

void InitTexts() {
    std::setlocale(LC_ALL, "");
    // Column widths are counted by the C library, which needs a UTF-8
    // character set for that.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    bindtextdomain(kDomain, LocaleDir().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    textdomain(kDomain);
}

const char* Tr(const char* english) { return dgettext(kDomain, english); }

const char* TrN(const char* singular, const char* plural, long n) {
    return dngettext(kDomain, singular, plural, static_cast<unsigned long>(n));
}

std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up args, so the second vsnprintf, which writes, needs its own copy. The + 1
    // is for the terminating NUL, which lands on the string's own.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
