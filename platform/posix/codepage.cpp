// Code-page conversions and upper case on POSIX systems: iconv, and towupper in a UTF-8 locale.
#include "platform/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <string>

namespace {

// An iconv conversion, closed when it goes out of scope.
class TConversion {
public:
    TConversion(const std::string& to, const std::string& from)
        : cd(iconv_open(to.c_str(), from.c_str())) {}
    ~TConversion() {
        if (Open()) iconv_close(cd);
    }
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    bool Open() const { return cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in, or returns false: without //TRANSLIT or //IGNORE,
    // iconv stops at the first character the target cannot hold.
    bool Convert(const std::string& in, std::string* out) {
        out->clear();
        if (!Open()) return false;
        char* source = const_cast<char*>(in.data());
        size_t sourceLeft = in.size();
        char buffer[256];
        for (;;) {
            char* target = buffer;
            size_t targetLeft = sizeof buffer;
            // At the end of the input, a null source flushes what a stateful
            // code page (1255 and 1258 wait for combining marks) still holds.
            const size_t done = sourceLeft != 0
                                    ? iconv(cd, &source, &sourceLeft, &target, &targetLeft)
                                    : iconv(cd, nullptr, nullptr, &target, &targetLeft);
            out->append(buffer, static_cast<size_t>(target - buffer));
            if (done != static_cast<size_t>(-1)) {
                if (sourceLeft == 0 && target == buffer) return true;
            } else if (errno != E2BIG) {
                return false;  // EILSEQ: no such character; EINVAL: cut short
            }
        }
    }

private:
    iconv_t cd;
};

std::string IconvName(unsigned n) { return "CP" + std::to_string(n); }

}  // namespace

bool SystemHasCodePage(unsigned n) {
    return TConversion(IconvName(n), "UTF-8").Open() && TConversion("UTF-8", IconvName(n)).Open();
}

bool SystemToCodePage(const std::string& utf8, unsigned n, std::string* stored) {
    return TConversion(IconvName(n), "UTF-8").Convert(utf8, stored);
}

bool SystemFromCodePage(const std::string& stored, unsigned n, std::string* utf8) {
    return TConversion("UTF-8", IconvName(n)).Convert(stored, utf8);
}

void UpperCaseUnits(std::u16string* units) {
    // towupper's table is the locale's: C.UTF-8 holds Unicode's simple
    // mappings for the whole of the BMP, the "C" locale only ASCII's.
    static const locale_t UNICODE_LOCALE = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    for (char16_t& unit : *units) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // half of a pair: left as it is
        const wint_t upper =
            UNICODE_LOCALE != nullptr ? towupper_l(unit, UNICODE_LOCALE) : towupper(unit);
        if (upper <= 0xFFFF) unit = static_cast<char16_t>(upper);
    }
}
