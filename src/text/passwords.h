// Passwords kept out of what the program shows: the run log names DataPath
// and connection strings, which may carry them.
#ifndef LUMBRA_TEXT_PASSWORDS_H_
#define LUMBRA_TEXT_PASSWORDS_H_

#include <string>
#include <string_view>

namespace lumbra {

// text with every password it carries replaced by "***": that of a URL's
// "scheme://user:password@host", of a "folder=name:password" parameter, and
// the values of "PWD=" and "PASSWORD=" (any letter case) of an ODBC
// connection string.
std::string HidePasswords(std::string_view text);

}  // namespace lumbra

#endif  // LUMBRA_TEXT_PASSWORDS_H_
